// In-process helpers for the core's unit tests: bytes as a stream, the
// report captured, and every end_error message recorded.

#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "tab.h"

inline std::vector<std::string>& error_log() {
    static std::vector<std::string> log;
    return log;
}

// A tmpfile() holding the bytes, rewound.
class ByteStream {
  public:
    explicit ByteStream(const Bytes& bytes) : fp_(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), fp_);
        std::rewind(fp_);
    }
    ~ByteStream() {
        reset_byte_reader();  // the reader buffers from this stream
        std::fclose(fp_);
    }
    std::FILE* fp() const { return fp_; }

  private:
    std::FILE* fp_;
};

// Fresh globals, errors recorded, the report written to a scratch stream.
class CoreTest : public testing::Test {
  protected:
    void SetUp() override {
        reset_globals();
        error_log().clear();
        end_error_hook = [](const char* s) { error_log().push_back(s); };
        report_ = std::tmpfile();
        output_file = report_;
    }
    void TearDown() override {
        if (output_file == report_) output_file = stdout;
        std::fclose(report_);
        end_error_hook = nullptr;
        reset_globals();
    }
    // Everything written to the report stream so far.
    std::string report() {
        std::fflush(report_);
        std::string out;
        long end = std::ftell(report_);
        std::rewind(report_);
        out.resize(std::size_t(end));
        if (end > 0 && std::fread(out.data(), 1, out.size(), report_) != out.size()) out.clear();
        std::fseek(report_, 0, SEEK_END);
        return out;
    }
    std::FILE* report_ = nullptr;
};
