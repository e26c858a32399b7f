// Framed messages on the pipes between the batch process, its workers and
// their children: a 32-bit length, then fields of fixed-width numbers and
// length-prefixed bytes, so any path or message passes unchanged.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvala {

// Bytes as lowercase hex digits, two a byte, and back: nothing for digits
// that are not such a string.
std::string hex_of(std::string_view bytes);
std::optional<std::string> from_hex(std::string_view hex);

class MessageWriter {
  public:
    MessageWriter& put(uint64_t v);
    MessageWriter& put(std::string_view s);
    // The message with its length in front, ready for one write.
    std::string frame() const;

  private:
    std::string body_;
};

class MessageReader {
  public:
    explicit MessageReader(std::string_view body) : rest_(body) {}
    // False, leaving the value alone, once the message is too short.
    bool get(uint64_t& v);
    bool get(std::string& s);

  private:
    std::string_view rest_;
};

// Bytes read so far from one pipe, cut into messages.
class FrameBuffer {
  public:
    // One read: what a non-blocking fd has, or the next bytes of a blocking
    // one. False at end of file or on an error other than EAGAIN.
    bool read_from(int fd);
    // The next whole message's body, if one has arrived.
    std::optional<std::string> pop();

  private:
    std::string data_;
    size_t at_ = 0;
};

// Writes all of bytes to a socket, waiting while it is full. False, and no
// SIGPIPE, when the reader is gone.
bool write_all(int fd, std::string_view bytes);

}  // namespace korvala
