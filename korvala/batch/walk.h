// Finding the files of a batch and the outputs they map to, one at a time in
// a fixed order, so a run holds no list of the whole collection.

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "outdir.h"

namespace korvala {

struct InputFile {
    std::filesystem::path path;  // as reached from the argument: "songs/rock/a.mid"
    std::string relative;        // under its argument, '/'-separated: "rock/a.mid"
    std::string output;          // under the output folder: "rock/a.txt"
    std::optional<Stamp> made;   // the output as a batch's journal recorded making it
    std::string unreadable;      // set instead: path is a folder that could not be read, and why
};

// True for .mid, .midi, .smf and .kar in any letter case.
bool is_midi_name(const std::filesystem::path& p);

// Every MIDI file under the folders and every file named directly, in the byte
// order of the relative paths (then by argument). A file named directly is
// relative to its own folder. Holds one sorted listing per open folder level.
// Under a folder, every name with a MIDI extension that is not a folder is
// taken, whatever it is (the worker tells a FIFO from a file), and a folder
// that cannot be read comes as an entry of its own, with unreadable set.
class Walk {
  public:
    // Throws UsageError for a missing input.
    Walk(const std::vector<std::filesystem::path>& inputs, std::string extension);
    // The next file or unreadable folder, or nothing at the end.
    std::optional<InputFile> next();

  private:
    struct Entry {
        std::string
            key;  // the name, with a '/' after a folder's, so folders sort as their paths do
        bool folder;
    };
    struct Level {
        std::filesystem::path dir;
        std::string prefix;  // relative path of dir, with a trailing '/', "" at the top
        std::vector<Entry> entries;
        size_t at = 0;
    };
    struct Source {
        std::vector<Level> levels;
        std::optional<InputFile> head;
        std::optional<InputFile> single;  // a file named directly, before its first advance
    };
    void advance(Source& s);
    // Empty, with error set, when dir cannot be read.
    std::optional<Level> open_level(const std::filesystem::path& dir, std::string prefix,
                                    std::string& error) const;

    std::string extension_;
    std::vector<Source> sources_;
};

// The outputs claimed so far, each kept only while a later input in walk
// order could still map to it: inputs that share an output share its path up
// to the extension, and sorted paths with one prefix come together.
class OutputClaims {
  public:
    explicit OutputClaims(size_t extension_size) : extension_size_(extension_size) {}
    // The path of the input that claimed f's output first, or nullptr when f
    // is the first. Inputs must come in walk order.
    const std::string* claim(const InputFile& f);

  private:
    struct Claim {
        std::string
            stem;  // the output without its extension: a prefix of the inputs' relative paths
        std::string first;
    };
    std::vector<Claim> open_;  // stems nested, shortest first
    size_t extension_size_;
};

// 64-bit FNV-1a: offset basis 14695981039346656037, prime 1099511628211.
uint64_t fnv1a64(std::string_view bytes);

// Share I of N (1-based) holds the files whose fnv1a64(relative) % N == I - 1.
bool in_shard(const InputFile& f, std::pair<int, int> shard);

}  // namespace korvala
