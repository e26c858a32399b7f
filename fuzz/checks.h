// The checks of the fuzz targets as plain functions, so the tests replay
// kept inputs through exactly what the fuzzer runs. Each returns "" when the
// input passed and otherwise says what went wrong. They work on files of
// fixed names in the current directory: run them inside an InScratchDir.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh directory named after prefix in the system's temporary
// directory, once per process. False when that failed.
bool make_scratch_dir(const char* prefix);

// While it lives the scratch directory is current; then the previous one
// again, so the names of input files given on a command line keep working.
class InScratchDir {
  public:
    InScratchDir();
    ~InScratchDir();
    InScratchDir(const InScratchDir&) = delete;
    InScratchDir& operator=(const InScratchDir&) = delete;
    bool ok() const { return ok_; }

  private:
    int previous_;
    bool ok_;
};

// A whole conversion with the settings drawn from the input (convert_input.h),
// run a second time without the reset.
std::string check_convert(const uint8_t* data, std::size_t size);

// The desktop program: an options file, the option panel, a conversion and
// the views with the loaded settings. Byte 0 is the options file's length,
// then the options file, then the MIDI file.
std::string check_options(const uint8_t* data, std::size_t size);

// The desktop program's views of a report file, printing and saving it.
// Byte 0 holds flags, byte 1 a repeat count, the rest is report text
// repeated 1 + 8 * count times.
std::string check_report(const uint8_t* data, std::size_t size);
