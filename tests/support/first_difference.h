// A short account of where two long texts part: the first differing line
// with a few lines around it from each side, instead of both texts whole.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size() - 1;
        lines.push_back(text.substr(start, end + 1 - start));
        start = end + 1;
    }
    return lines;
}

// Empty when the texts are equal. Lines keep their ends, so a CR or a
// missing last newline shows as a difference too; they are printed escaped.
inline std::string first_difference(const std::string& got, const std::string& want,
                                    std::size_t context = 3) {
    if (got == want) return "";
    const auto a = split_lines(got), b = split_lines(want);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    auto escaped = [](const std::string& line) {
        std::string out;
        for (unsigned char c : line) {
            if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else if (c < 0x20 || c >= 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else
                out += char(c);
        }
        return out;
    };
    std::ostringstream os;
    os << "first difference at line " << i + 1 << " (got " << a.size() << " lines, expected "
       << b.size() << ")\n";
    const std::size_t from = i > context ? i - context : 0;
    for (const auto* side : {&a, &b}) {
        os << (side == &a ? "got:\n" : "expected:\n");
        const std::size_t to = std::min(side->size(), i + context + 1);
        for (std::size_t k = from; k < to; k++)
            os << (k == i ? "> " : "  ") << k + 1 << ": " << escaped((*side)[k]) << "\n";
        if (i >= side->size()) os << "> " << i + 1 << ": (end of text)\n";
    }
    return os.str();
}
