// An std::ostream over a C stream, so the writers that take an ostream can
// write into Output's temporary file or standard output alike.

#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>

namespace korvala {

class FileStreamBuf : public std::streambuf {
  public:
    explicit FileStreamBuf(std::FILE* f) : file_(f) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        return std::streamsize(std::fwrite(s, 1, std::size_t(n), file_));
    }
    int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

  private:
    std::FILE* file_;
};

class FileStream : public std::ostream {
  public:
    explicit FileStream(std::FILE* f) : std::ostream(nullptr), buf_(f) { rdbuf(&buf_); }

  private:
    FileStreamBuf buf_;
};

}  // namespace korvala
