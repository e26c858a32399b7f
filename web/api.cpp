// The page's entry points. The page runs korvala itself: its command line
// goes to the command's own run_command, so every option, check, message and
// byte of output is the command's. Files live in emscripten's in-memory file
// system: the dropped file under its own name in /songs (the reports name
// it as the command does beside the file), each output in /out.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "command.h"
#include "list.h"
#include "tabkit/bridge/load.h"
#include "tabkit/model/tuning.h"

using nlohmann::json;

namespace {

constexpr const char* kSongDir = "/songs";
constexpr const char* kOutput = "/out/result";

std::string answer_text;  // the last answer, valid until the next call
std::string output;       // the last conversion's bytes, valid until the next
std::string file_name;    // the song in kSongDir, empty before the first

// Names from a file may be in any encoding: a byte that is not UTF-8 shows
// as U+FFFD rather than failing the answer.
const char* answer(const json& j) {
    answer_text = j.dump(-1, ' ', false, json::error_handler_t::replace);
    return answer_text.c_str();
}

// The page keeps one song at a time.
bool store_file(const std::string& name, const uint8_t* bytes, size_t size) {
    if (!file_name.empty()) std::remove(file_name.c_str());
    file_name.clear();
    std::FILE* fp = std::fopen(name.c_str(), "wb");
    if (fp == nullptr) return false;
    bool ok = std::fwrite(bytes, 1, size, fp) == size;
    return std::fclose(fp) == 0 && ok;
}

// Rows of the tracks with notes only: a file may hold tens of thousands of
// empty chunks, which the page counts rather than lists.
json track_rows(const tabkit::Song& song, uint64_t& empty) {
    json rows = json::array();
    empty = 0;
    for (const korvala::ListRow& r : korvala::list_rows(song))
        if (r.notes == 0)
            ++empty;
        else
            rows.push_back({{"number", r.number},
                            {"notes", r.notes},
                            {"channels", r.channels},
                            {"lowest", r.lowest},
                            {"highest", r.highest},
                            {"part", r.part},
                            {"tab", r.tab},
                            {"instrument", r.instrument},
                            {"name", r.name}});
    return rows;
}

std::string read_output() {
    std::string text;
    std::FILE* fp = std::fopen(kOutput, "rb");
    if (fp == nullptr) return text;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, fp)) > 0;) text.append(buf, n);
    std::fclose(fp);
    return text;
}

}  // namespace

extern "C" {

// What the page offers before any file: {"tunings": [{"name", "notes"}, ...],
// "instruments": [{"name", "description", "max_fret", "max_span", "tunings":
// [...]}, ...], "by_count": {"4": "bass", ...}}, the guitar's tunings first;
// by_count names the instrument a custom tuning of that many notes is for.
const char* web_info() {
    auto tunings_of = [](const std::vector<tabkit::Tuning>& list) {
        json tunings = json::array();
        for (const tabkit::Tuning& t : list)
            tunings.push_back({{"name", t.name}, {"notes", tabkit::tuning_notes(t)}});
        return tunings;
    };
    json instruments = json::array();
    for (const tabkit::Instrument& i : tabkit::instruments())
        instruments.push_back({{"name", i.name},
                               {"description", i.description},
                               {"max_fret", i.max_fret},
                               {"max_span", i.max_span},
                               {"tunings", tunings_of(i.tunings)}});
    json by_count = json::object();
    for (int n = tabkit::kMinStrings; n <= tabkit::kMaxStrings; ++n)
        by_count[std::to_string(n)] = tabkit::instrument_for_strings(std::size_t(n)).name;
    return answer({{"tunings", tunings_of(tabkit::named_tunings())},
                   {"instruments", instruments},
                   {"by_count", by_count}});
}

// Stores the file and reads it for the track list:
// {"ok": true, "file", "title", "tracks": [rows of korvala --list with notes],
// "empty_tracks": how many have none} or
// {"ok": false, "error": what the reader found}.
const char* web_open(const char* name, const uint8_t* bytes, size_t size) {
    // A shell's mask: emscripten's masks every permission, so the command's
    // output file (made with the mode the mask allows) could not be read back.
    umask(022);
    mkdir(kSongDir, 0700);
    mkdir("/out", 0700);
    if (chdir(kSongDir) != 0 || !store_file(name, bytes, size))
        return answer({{"ok", false}, {"error", std::string(name) + ": cannot be stored"}});
    try {
        tabkit::Song song = tabkit::load_song(name);
        file_name = name;
        uint64_t empty = 0;
        json rows = track_rows(song, empty);
        return answer({{"ok", true},
                       {"file", file_name},
                       {"title", song.title},
                       {"tracks", std::move(rows)},
                       {"empty_tracks", empty}});
    } catch (const tabkit::LoadError& e) {
        std::remove(name);
        return answer({{"ok", false}, {"error", e.what()}});
    } catch (const std::bad_alloc&) {
        std::remove(name);
        return answer({{"ok", false}, {"error", std::string(name) + ": out of memory"}});
    }
}

// Runs korvala with the page's arguments (a JSON array of strings) on the
// stored song, writing to a file: {"ok", "status", "size"}, the bytes at
// web_output(). The command's messages reach the worker on standard error.
const char* web_convert(const char* args_json) {
    json args = json::parse(args_json, nullptr, false);
    output.clear();
    if (file_name.empty() || !args.is_array())
        return answer({{"ok", false}, {"status", 2}, {"size", 0}});
    std::vector<std::string> words{"korvala"};
    for (const json& a : args) words.push_back(a.is_string() ? a.get<std::string>() : a.dump());
    words.insert(words.end(), {"-o", kOutput, "--", file_name});  // a name may start with '-'
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::remove(kOutput);
    int status = korvala::run_command(int(words.size()), argv.data());
    if (status == 0) output = read_output();
    return answer({{"ok", status == 0}, {"status", status}, {"size", output.size()}});
}

// The bytes of the last conversion, as korvala wrote them.
const char* web_output() { return output.data(); }

}  // extern "C"
