// A stand-in for korvala's single-file conversion, chosen by the file's first
// bytes, so one collection holds every way a conversion can end.
//
//   "MThd" + at least 10 bytes  converted: a digest of the bytes, deterministic
//   "MThd" shorter               error (damaged)
//   "HANG" "SEGV" "ABORT" "EXIT" "THROW" "SWELL"   as named
//   "KILLWORKER"                 kills the worker the conversion runs under, then hangs
//   "RMDIR " + path              removes the folder path, then fails (a folder gone mid-run)
//   anything else                error (not MIDI)

#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"

namespace fake {

inline uint64_t fnv(const std::string& bytes) {
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Allocates and touches 16 MiB blocks until the allocation fails; stops at 8 GiB
// so a missing limit shows as a wrong result, not a machine out of memory.
inline bool swell() {
    std::list<std::vector<char>> blocks;
    for (int i = 0; i < 512; ++i) blocks.emplace_back(size_t(16) << 20, 'x');
    return false;
}

inline korvala::FileResult convert(const std::filesystem::path& input, std::ostream& out,
                                   const std::string& fingerprint, int delay_ms) {
    using Status = korvala::FileResult::Status;
    std::ifstream in(input, std::ios::binary);
    if (!in) return {Status::Error, "cannot open " + input.string()};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto starts = [&](const char* word) { return bytes.rfind(word, 0) == 0; };
    if (starts("KILLWORKER")) {
        kill(getppid(), SIGKILL);
        for (;;) pause();
    }
    if (starts("RMDIR ")) {
        std::filesystem::remove_all(bytes.substr(6));
        return {Status::Error, "removed " + bytes.substr(6)};
    }
    if (starts("HANG"))
        for (;;) pause();
    if (starts("SEGV")) raise(SIGSEGV);
    if (starts("ABORT")) std::abort();
    if (starts("EXIT")) _exit(3);
    if (starts("THROW")) throw std::runtime_error(input.string() + ": thrown at byte 4");
    if (starts("SWELL") && !swell()) return {Status::Ok, "swelled without a limit"};
    if (!starts("MThd")) return {Status::Error, input.string() + ": not a Standard MIDI File"};
    if (bytes.size() < 14) return {Status::Error, input.string() + ": header cut short"};

    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    int tracks = 0;
    for (size_t at = bytes.find("MTrk"); at != std::string::npos; at = bytes.find("MTrk", at + 4))
        ++tracks;
    out << "fake conversion [" << fingerprint << "]\n"
        << std::hex << fnv(bytes) << std::dec << " " << bytes.size() << " bytes\n";
    return {Status::Ok, "", tracks, bytes.size(), uint64_t(tracks)};
}

inline korvala::Conversion conversion(const std::string& format = "txt", int delay_ms = 0) {
    const std::string fingerprint = "format=" + format;
    return {"." + format, fingerprint,
            [fingerprint, delay_ms](const std::filesystem::path& in, std::ostream& out) {
                return convert(in, out, fingerprint, delay_ms);
            }};
}

}  // namespace fake
