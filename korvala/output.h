// Where the tab goes: standard output, or a file that appears whole or not
// at all (a temporary file beside it, renamed into place on success).

#pragma once

#include <cstdio>
#include <string>

namespace korvala {

class Output {
  public:
    // Standard output when path is empty. Refuses (UsageError) a path that is
    // the input file itself, under any name.
    Output(const std::string& path, const std::string& input);
    ~Output();  // removes the temporary file unless commit() ran
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::FILE* stream() const { return stream_; }
    // Flushes and closes, then renames into place. Throws ConversionError.
    void commit();

  private:
    std::string path_, temp_;
    std::FILE* stream_ = nullptr;
};

}  // namespace korvala
