// Shortest round-trip text of a double by way of printf: the fewest
// significant digits that read back exactly, then laid out as to_chars does.

#include "tabkit/writers/shortest.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tabkit {

namespace {

// Digits and decimal exponent of the shortest "%.Ne" text that reads back as
// value (value > 0). %e rounds to nearest, so no text of as few digits is closer.
void shortest_digits(double value, std::string& digits, int& exponent) {
    char text[40];
    for (int precision = 0; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*e", precision, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    const char* e = std::strchr(text, 'e');
    exponent = std::atoi(e + 1);
    digits.clear();
    for (const char* c = text; c != e; ++c)
        if (*c != '.') digits += *c;
}

std::string fixed_form(const std::string& digits, int exponent) {
    int count = int(digits.size());
    if (exponent >= count - 1) return digits + std::string(std::size_t(exponent - count + 1), '0');
    if (exponent >= 0)
        return digits.substr(0, std::size_t(exponent + 1)) + "." +
               digits.substr(std::size_t(exponent + 1));
    return "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
}

std::string scientific_form(const std::string& digits, int exponent) {
    std::string text = digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    char tail[16];  // a double's exponent has at most three digits
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + tail;
}

// A value from 0.001 up to 1e5 that reads back from n / 1e6 for a whole n
// has that decimal, of at most 11 significant digits, for its shortest text:
// two decimals of 15 digits or fewer never read back as one double. In that
// range to_chars lays it out fixed. Empty when the value is none such.
std::string_view micro_text(double value, std::array<char, 32>& buf) {
    if (!(value >= 0.001 && value < 1e5)) return {};
    auto n = uint64_t(value * 1e6 + 0.5);
    if (double(n) / 1e6 != value) return {};  // division and reading both round to nearest
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + 8, n / 1000000);
    uint64_t fraction = n % 1000000;
    if (fraction != 0) {
        *end++ = '.';
        for (uint64_t unit = 100000; fraction != 0; unit /= 10) {
            *end++ = char('0' + fraction / unit);
            fraction %= unit;
        }
    }
    return {buf.data(), std::size_t(end - buf.data())};
}

}  // namespace

std::string_view double_text(double value, std::array<char, 32>& buf) {
    if (value == 0 && !std::signbit(value)) return {"0", 1};
    if (std::string_view text = micro_text(value, buf); !text.empty()) return text;
#if defined(__cpp_lib_to_chars)
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return {buf.data(), std::size_t(end - buf.data())};
#else
    return shortest_text(value, buf);
#endif
}

std::string_view shortest_text(double value, std::array<char, 32>& buf) {
    std::string text;
    if (value == 0) {
        text = std::signbit(value) ? "-0" : "0";
    } else {
        std::string digits;
        int exponent = 0;
        shortest_digits(std::fabs(value), digits, exponent);
        std::string fixed = fixed_form(digits, exponent),
                    scientific = scientific_form(digits, exponent);
        text = (value < 0 ? "-" : "") + (scientific.size() < fixed.size() ? scientific : fixed);
    }
    std::size_t n = std::min(text.size(), buf.size());
    std::memcpy(buf.data(), text.data(), n);
    return {buf.data(), n};
}

}  // namespace tabkit
