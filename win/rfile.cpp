// The text buffer: the report file read back whole, or one track of it cut
// out at the separator bytes the driver writes before each track.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "buildout_win.h"
#include "tab.h"
#include "tabwin.h"

char* output_str = nullptr;
uint32_t buffer_size = 0;

namespace {

// Track tnum runs from the byte after its separator (the file's start for
// tnum 0 or less) to the next separator or the end of the file. Both copies
// keep at most room bytes of it and read nothing past them.

// Through the separators the run noted: a seek and one read.
std::size_t copy_noted_track(std::FILE* fp, const std::vector<uint64_t>& separators, int16_t tnum,
                             char* out, std::size_t room) {
    std::size_t next = tnum > 0 ? std::size_t(tnum) : 0;  // the separator after the track
    uint64_t start = 0;
    if (tnum > 0) {
        if (std::size_t(tnum) > separators.size()) return 0;
        start = separators[next - 1] + 1;
    }
    uint64_t length = next < separators.size() ? separators[next] - start : UINT64_MAX;
    if (fseeko(fp, off_t(start), SEEK_SET) != 0) return 0;
    return std::fread(out, 1, std::size_t(std::min<uint64_t>(length, room)), fp);
}

// Any other file: read in blocks, the separators found with memchr.
std::size_t copy_scanned_track(std::FILE* fp, int16_t tnum, char* out, std::size_t room) {
    static char block[1 << 16];
    int16_t seen = 0;
    std::size_t n = 0;
    while (std::size_t got = std::fread(block, 1, sizeof block, fp)) {
        const char* at = block;
        const char* end = block + got;
        while (at < end) {
            auto* separator =
                static_cast<const char*>(std::memchr(at, TRACK_SEPARATOR, std::size_t(end - at)));
            if (seen < tnum) {
                if (separator == nullptr) break;
                seen++;
                at = separator + 1;
                continue;
            }
            const char* stop = separator != nullptr ? separator : end;
            std::size_t take = std::min(std::size_t(stop - at), room - n);
            std::memcpy(out + n, at, take);
            n += take;
            if (separator != nullptr || n == room) return n;
            at = end;
        }
    }
    return n;
}

}  // namespace

int16_t read_file(Platform& p, const char* s, int16_t alloc) {
    if (s == nullptr || *s == '\0') return 0;
    if (!alloc && output_str == nullptr) return 0;  // nothing to reuse
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(s, ec);
    if (ec) return 0;
    uint32_t limit = size > VIEW_LIMIT ? VIEW_LIMIT : uint32_t(size);
    if (size > VIEW_LIMIT)
        p.message_box(Owner::main_window, "Tabulature truncated.  View tracks individually.\n",
                      "Edit Buffer", MB_OK);
    // Opened before the old buffer goes, so a file that cannot be read
    // leaves buffer and pane as they were.
    std::FILE* fp = std::fopen(s, "r");
    if (fp == nullptr) return 0;
    if (alloc) {
        std::free(output_str);
        output_str = nullptr;
        buffer_size = limit + 80;
        output_str = static_cast<char*>(std::malloc(buffer_size));
        if (output_str == nullptr) {
            std::fclose(fp);
            p.message_box(Owner::main_window, "Output tab buffer malloc failed!.\n", "Edit Buffer",
                          MB_OK);
            return 0;
        }
    }

    // A control character in the last allowed place lets one more in, so a
    // line end is never split: CR brings its LF, and the LF one more.
    uint32_t n = 0;
    while (n < limit && n <= buffer_size - 2) {
        int c = std::getc(fp);
        if (c == EOF) break;
        output_str[n] = char(c);
        if (c < 32 && n == limit - 1) limit++;
        if (c != TRACK_SEPARATOR) n++;
    }
    output_str[n] = '\0';
    std::fclose(fp);
    trim_string(output_str);
    p.set_pane_text(output_str);
    return 1;
}

int16_t read_file_track(Platform& p, const char* s, int16_t tnum) {
    if (s == nullptr || *s == '\0' || output_str == nullptr) return 0;
    std::FILE* fp = std::fopen(s, "r");
    if (fp == nullptr) return 0;

    // The whole track need not be read: only its first characters that fit are kept.
    std::size_t room = std::min<std::size_t>(VIEW_LIMIT, buffer_size - 1);
    const std::vector<uint64_t>* separators = report_separators(fp);
    std::size_t n = separators != nullptr
                        ? copy_noted_track(fp, *separators, tnum, output_str, room)
                        : copy_scanned_track(fp, tnum, output_str, room);
    output_str[n] = '\0';
    trim_string(output_str);
    if (output_str[0] == '\0') std::strcpy(output_str, "Empty Track.");
    p.set_pane_text(output_str);
    std::fclose(fp);
    return 1;
}
