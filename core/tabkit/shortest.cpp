// Shortest round-trip text of a double by way of printf: the fewest
// significant digits that read back exactly, then laid out as to_chars does.

#include "shortest.h"

#include <cmath>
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
        return digits.substr(0, std::size_t(exponent + 1)) + "." + digits.substr(std::size_t(exponent + 1));
    return "0." + std::string(std::size_t(-exponent - 1), '0') + digits;
}

std::string scientific_form(const std::string& digits, int exponent) {
    std::string text = digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    char tail[16];  // a double's exponent has at most three digits
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + tail;
}

}  // namespace

std::string_view shortest_text(double value, std::array<char, 32>& buf) {
    std::string text;
    if (value == 0) {
        text = std::signbit(value) ? "-0" : "0";
    } else {
        std::string digits;
        int exponent = 0;
        shortest_digits(std::fabs(value), digits, exponent);
        std::string fixed = fixed_form(digits, exponent), scientific = scientific_form(digits, exponent);
        text = (value < 0 ? "-" : "") + (scientific.size() < fixed.size() ? scientific : fixed);
    }
    std::size_t n = std::min(text.size(), buf.size());
    std::memcpy(buf.data(), text.data(), n);
    return {buf.data(), n};
}

}  // namespace tabkit
