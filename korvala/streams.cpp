/*
 * Wraps each kind of target in a C stream through fopencookie: the cookie carries the target, and
 * a small callback takes the bytes the stream hands on.
 */
#include "streams.h"

#include <sys/types.h>

namespace korvala {

namespace {

using Write = ssize_t (*)(void* cookie, const char* buf, size_t size);

std::FILE* writing_file(void* cookie, Write write, int (*close)(void*) = nullptr) {
    cookie_io_functions_t io{};
    io.write = write;
    io.close = close;
    return fopencookie(cookie, "w", io);
}

}  // namespace

std::FILE* file_over(std::ostream& out) {
    return writing_file(&out, [](void* cookie, const char* buf, size_t size) -> ssize_t {
        auto& os = *static_cast<std::ostream*>(cookie);
        return os.write(buf, std::streamsize(size)) ? ssize_t(size) : -1;
    });
}

// Closing the wrapper first hands its buffered bytes to target through the write callback; only
// then does the close callback flush target.
std::FILE* unclosable(std::FILE* target) {
    return writing_file(
        target,
        [](void* cookie, const char* buf, size_t size) -> ssize_t {
            std::size_t n = std::fwrite(buf, 1, size, static_cast<std::FILE*>(cookie));
            return n == size ? ssize_t(n) : -1;
        },
        [](void* cookie) { return std::fflush(static_cast<std::FILE*>(cookie)); });
}

std::FILE* discarding() {
    // Reporting the full size makes each write count as complete, so the stream raises no error.
    return writing_file(nullptr, [](void*, const char*, size_t size) { return ssize_t(size); });
}

}  // namespace korvala
