// The page's entry points into the core. The worker hands over a file's
// bytes and option records as JSON and gets JSON back; the core reads the
// file from emscripten's in-memory file system, where web_open writes it.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tab.h"

using nlohmann::json;

namespace {

// The dropped file lives here under its own name, so that reports name it as
// the command does when run beside the file.
constexpr const char* kSongDir = "/songs";

std::string result;  // the last answer, valid until the next call
std::string file_name;

const char* answer(const json& j) {
    result = j.dump();
    return result.c_str();
}

bool store_file(const std::string& name, const uint8_t* bytes, size_t size) {
    mkdir(kSongDir, 0700);
    if (chdir(kSongDir) != 0) return false;
    std::FILE* fp = std::fopen(name.c_str(), "wb");
    if (fp == nullptr) return false;
    bool ok = std::fwrite(bytes, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

}  // namespace

extern "C" {

// What the page offers before any file: {"tunings": [{"name", "notes"}...]}.
const char* web_info() { return answer({{"tunings", json::array()}}); }

// Stores the file and reads it. {"ok": true, "tracks": [...]} or
// {"ok": false, "error": "..."}.
const char* web_open(const char* name, const uint8_t* bytes, size_t size) {
    file_name = name;
    if (!store_file(file_name, bytes, size))
        return answer({{"ok", false}, {"error", file_name + ": cannot be stored"}});
    std::snprintf(midi_filename, sizeof midi_filename, "%s", file_name.c_str());
    reset_run_state();
    int16_t read = read_music_file();
    json tracks = json::array();
    int number = 0;
    for (const TRACK_NODE* t = track_list(); t != nullptr; t = t->next_track) {
        int notes = 0;
        for (const ATOM_NODE* a = t->next_atom; a != nullptr; a = a->next_atom) ++notes;
        tracks.push_back({{"number", ++number}, {"name", t->track_name}, {"notes", notes}});
    }
    free_music_db();
    return answer({{"ok", read == 1}, {"tracks", tracks}});
}

const char* web_convert(const char* options_json) {
    json options = json::parse(options_json, nullptr, false);
    return answer({{"ok", false}, {"error", "not yet"}, {"options", options}});
}

}  // extern "C"
