// Message framing for the batch's pipes.

#include "wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvala {
namespace {

// Turns fields into framed bytes and back. MessageWriter gathers a body and frame() puts its
// length ahead; on the receiving side FrameBuffer collects reads until pop() can hand over a whole
// body for MessageReader. Fields carry no type or name, so they must be read in the order they
// were put.
constexpr size_t kLengthBytes = 4;

// Low byte first, whatever the machine's own order: 300 in four bytes is 2C 01 00 00.
void append_number(std::string& out, uint64_t v, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The caller must have checked that s holds at least this many bytes.
uint64_t number_at(std::string_view s, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v |= uint64_t(static_cast<unsigned char>(s[i])) << (8 * i);
    return v;
}

}  // namespace

std::string hex_of(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// Uppercase digits and odd lengths are refused, and empty input gives an empty string. "4a"
// becomes 4 * 16 + 10 = 74.
std::optional<std::string> from_hex(std::string_view hex) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = value(hex[i]), lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += char(hi * 16 + lo);
    }
    return bytes;
}

MessageWriter& MessageWriter::put(uint64_t v) {
    append_number(body_, v, 8);
    return *this;
}

MessageWriter& MessageWriter::put(std::string_view s) {
    put(uint64_t(s.size()));
    body_.append(s);
    return *this;
}

std::string MessageWriter::frame() const {
    std::string out;
    out.reserve(kLengthBytes + body_.size());
    append_number(out, body_.size(), kLengthBytes);
    return out + body_;
}

bool MessageReader::get(uint64_t& v) {
    if (rest_.size() < 8) return false;
    v = number_at(rest_, 8);
    rest_.remove_prefix(8);
    return true;
}

bool MessageReader::get(std::string& s) {
    uint64_t n = 0;
    // Subtracting from the size, once it is known to be at least 8, avoids the wrap that 8 + n
    // could have for a huge n.
    if (rest_.size() < 8 || (n = number_at(rest_, 8)) > rest_.size() - 8) return false;
    s.assign(rest_.substr(8, n));
    rest_.remove_prefix(8 + n);
    return true;
}

bool FrameBuffer::read_from(int fd) {
    // Cleared only when every byte has been popped, as a partial message still needs its
    // beginning.
    if (at_ > 0 && at_ == data_.size()) {
        data_.clear();
        at_ = 0;
    }
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            data_.append(chunk, size_t(n));
            return true;
        }
        if (n == 0) return false;
        // EAGAIN counts as success: nothing has arrived yet, but the descriptor is still open.
        if (errno != EINTR) return errno == EAGAIN;
    }
}

std::optional<std::string> FrameBuffer::pop() {
    const std::string_view rest = std::string_view(data_).substr(at_);
    if (rest.size() < kLengthBytes) return std::nullopt;
    const uint64_t n = number_at(rest, kLengthBytes);
    // at_ has not moved, so a later call tries the same message again with more bytes.
    if (rest.size() - kLengthBytes < n) return std::nullopt;
    at_ += kLengthBytes + n;
    return std::string(rest.substr(kLengthBytes, n));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        if (n <= 0) return false;
        // send may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

}  // namespace korvala
