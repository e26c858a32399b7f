// Where the tab goes: standard output; a regular file that appears whole or
// not at all (a temporary file beside it, renamed into place on success);
// or, written straight into, a FIFO or a character device.

#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace korvala {

class Output {
  public:
    // Standard output when path is empty or "-". Refuses (UsageError) a path
    // that is the input file itself under any name, a directory, a block
    // device or socket, a link to a missing file, and a folder that cannot
    // take the temporary file. A link is followed: to a regular file, that
    // file is replaced and the link kept; to a FIFO or device, written into.
    // While a temporary file exists, SIGINT, SIGTERM and SIGHUP remove it
    // and end the process with 128 + the signal.
    Output(const std::string& path, const std::string& input);
    ~Output();  // removes the temporary file unless commit() ran
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::FILE* stream() const { return stream_; }
    // Flushes and closes, then renames into place. Throws ConversionError.
    void commit();

  private:
    void open_temporary(const std::string& target, mode_t mode, const struct stat* replaced);
    void open_through(const std::string& path);

    std::string path_;    // as given, for messages
    std::string target_;  // what the temporary file is renamed to
    std::string temp_;
    std::FILE* stream_ = nullptr;
    bool owns_stream_ = false;  // a file opened here, closed by commit
};

}  // namespace korvala
