// The shortest decimal text that reads back as the same double, in the form
// std::to_chars(first, last, value) gives it. For standard libraries without
// a floating-point to_chars (emscripten's), so the page writes what the
// command does.

#pragma once

#include <array>
#include <string_view>

namespace tabkit {

// Fixed or scientific, whichever is shorter (fixed on a tie); buf holds the text.
std::string_view shortest_text(double value, std::array<char, 32>& buf);

// The same text, where the library has a floating-point to_chars through it,
// with a short way for whole microseconds (a tempo map's seconds mostly are).
std::string_view double_text(double value, std::array<char, 32>& buf);

}  // namespace tabkit
