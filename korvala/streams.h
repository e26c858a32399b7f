// The streams between korvala's two kinds of writer: the own formats write
// to an std::ostream, the core's report to a C stream. A batch's child
// writes its file through the same ostream over a C stream.

#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <streambuf>

namespace korvala {

// An std::ostream over a C stream, so the writers that take an ostream can
// write into Output's temporary file or standard output alike. It buffers
// on its own side: the writers send many short pieces, and a C stream call
// per piece costs more than the formatting.
class FileStreamBuf : public std::streambuf {
  public:
    explicit FileStreamBuf(std::FILE* f) : file_(f) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~FileStreamBuf() override { drain(); }
    FileStreamBuf(const FileStreamBuf&) = delete;
    FileStreamBuf& operator=(const FileStreamBuf&) = delete;

  protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n <= epptr() - pptr()) {
            std::memcpy(pptr(), s, std::size_t(n));
            pbump(int(n));
            return n;
        }
        if (!drain()) return 0;
        // A large block (a writer's whole piece) goes out as it is: copying
        // it through the buffer would cost the writing thread more than the
        // call saves.
        if (n < kDirect) return xsputn(s, n);
        return std::streamsize(std::fwrite(s, 1, std::size_t(n), file_));
    }
    int sync() override { return drain() && std::fflush(file_) == 0 ? 0 : -1; }

  private:
    bool drain() {
        std::size_t n = std::size_t(pptr() - pbase());
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return n == 0 || std::fwrite(buffer_.data(), 1, n, file_) == n;
    }

    static constexpr std::streamsize kDirect = 1 << 13;
    std::FILE* file_;
    std::array<char, 1 << 16> buffer_;
};

class FileStream : public std::ostream {
  public:
    explicit FileStream(std::FILE* f) : std::ostream(nullptr), buf_(f) { rdbuf(&buf_); }

  private:
    FileStreamBuf buf_;
};

// C streams for the core's report, each closed with fclose; null when the
// library cannot make one.
// One over out.
std::FILE* file_over(std::ostream& out);
// One over target that flushes target when closed but leaves it open.
std::FILE* unclosable(std::FILE* target);
// One that takes every byte and keeps none.
std::FILE* discarding();

}  // namespace korvala
