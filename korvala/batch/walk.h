// Finding the files of a batch and the outputs they map to.

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvala {

struct InputFile {
    std::filesystem::path path;  // as reached from the argument: "songs/rock/a.mid"
    std::string relative;        // under its argument, '/'-separated: "rock/a.mid"
    std::string output;          // under the output folder: "rock/a.txt"
};

// True for .mid, .midi, .smf and .kar in any letter case.
bool is_midi_name(const std::filesystem::path& p);

// Every MIDI file under the folders and every file named directly, sorted by
// relative path (then by argument). A file named directly is relative to its
// own folder. Throws UsageError for a missing input, runtime_error for a
// folder that cannot be read.
std::vector<InputFile> find_inputs(const std::vector<std::filesystem::path>& inputs,
                                   const std::string& extension);

// 64-bit FNV-1a: offset basis 14695981039346656037, prime 1099511628211.
uint64_t fnv1a64(std::string_view bytes);

// Share I of N (1-based) holds the files whose fnv1a64(relative) % N == I - 1.
bool in_shard(const InputFile& f, std::pair<int, int> shard);

}  // namespace korvala
