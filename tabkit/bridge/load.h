// Reading a Standard MIDI File into the song model through the core's own
// reader, with what the report does not keep (velocities, note ends,
// programs, tempo and metre) recorded on the way.

#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "tabkit/model/song.h"

namespace tabkit {

// A file the reader refused or could not read to its end. what() names the
// file, the byte offset where one is known, and the reader's own words.
class LoadError : public std::runtime_error {
  public:
    LoadError(const std::string& file, const std::string& problem, std::optional<uint64_t> offset);
    const std::string& problem() const { return problem_; }
    std::optional<uint64_t> offset() const { return offset_; }

  private:
    std::string problem_;
    std::optional<uint64_t> offset_;
};

struct LoadSettings {
    bool override = false;  // the reader's leniency towards bad headers and event types
};

// Reads the whole file. The core's settings are set for a plain read and its
// database is freed before this returns, so only the Song holds the music.
// Needs the returning variant of end_error (core/error_win.cpp) linked.
Song load_song(const std::string& path, const LoadSettings& settings = {});

// The size of the file at path; nothing for a pipe or a file that cannot be asked.
std::optional<uint64_t> size_of(const std::string& path);

}  // namespace tabkit
