// The report target's check: the desktop program's views of a report file
// (the whole view, the track views, the 50000-character limit), the reuse
// of the buffer after the file grew, printing and saving the buffer. The
// text is repeated so that small inputs reach the limit.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checks.h"
#include "fuzz_platform.h"
#include "tab.h"
#include "tabwin.h"

namespace {

constexpr std::size_t kMaxFile = 60000;  // past the whole view's limit
constexpr char kSeparator = char(TRACK_SEPARATOR);
const std::string report_name = "report.txt";

// The first failure of the checks below; later ones are not looked at.
std::string failure;

void fail(const char* what, const std::string& detail = "") {
    if (failure.empty()) failure = detail.empty() ? what : what + (" " + detail);
}

std::string repeated(const uint8_t* piece, std::size_t size, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times && out.size() < kMaxFile; i++)
        out.append(reinterpret_cast<const char*>(piece), size);
    if (out.size() > kMaxFile) out.resize(kMaxFile);
    return out;
}

bool write_report(const std::string& text) {
    std::FILE* fp = std::fopen(report_name.c_str(), "wb");
    if (fp == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    return std::fclose(fp) == 0 && ok;
}

// What a C string view of the text keeps: up to the first NUL, without
// the trailing blanks, tabs, CRs and LFs.
std::string as_shown(std::string s) {
    s.resize(std::strlen(s.c_str()));
    while (!s.empty() && std::strchr(" \t\r\n", s.back()) != nullptr) s.pop_back();
    return s;
}

std::string without_separators(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), kSeparator), s.end());
    return s;
}

// The whole view is the start of the file without its separators.
void check_whole_view(const FuzzPlatform& p, const std::string& file) {
    const std::string stripped = without_separators(file);
    if (p.pane.find(kSeparator) != std::string::npos) fail("a separator in the whole view");
    if (p.pane.size() + 1 > buffer_size) fail("the whole view overran its buffer");
    if (stripped.compare(0, p.pane.size(), p.pane) != 0)
        fail("the whole view is not the file's start");
    if (p.pane != as_shown(p.pane)) fail("the whole view keeps trailing blanks");
    if (file.size() <= VIEW_LIMIT && buffer_size >= file.size() + 80 &&
        p.pane != as_shown(stripped))
        fail("the whole view of a small file is not all of it");
}

// Track t runs from the byte after its separator to the next one; at most
// VIEW_LIMIT characters and what the buffer holds are kept.
std::string expected_track(const std::string& file, int t) {
    std::size_t at = 0;
    for (int seen = 0; seen < t; seen++) {
        at = file.find(kSeparator, at);
        if (at == std::string::npos) return "Empty Track.";
        at++;
    }
    std::size_t end = std::min(file.find(kSeparator, at), file.size());
    std::size_t keep = std::min<std::size_t>({end - at, VIEW_LIMIT, buffer_size - 1});
    std::string shown = as_shown(file.substr(at, keep));
    return shown.empty() ? "Empty Track." : shown;
}

// The views before and after each separator's neighbourhood: the first
// tracks, the last two, and numbers no track has.
void check_track_views(FuzzPlatform& p, const std::string& file) {
    const int separators = int(std::count(file.begin(), file.end(), kSeparator));
    const int near_end = std::min(separators, 32766);  // track numbers are 16-bit
    for (int t : {-1, 0, 1, 2, 3, near_end, near_end + 1, 32767}) {
        if (read_file_track(p, report_name.c_str(), int16_t(t)) != 1)
            fail("track view refused", std::to_string(t));
        else if (p.pane != expected_track(file, t))
            fail("track view differs", std::to_string(t));
    }
}

}  // namespace

std::string check_report(const uint8_t* data, std::size_t size) {
    if (size < 2) return "";
    failure.clear();
    const uint8_t flags = data[0];
    const std::size_t times = 1 + 8 * std::size_t(data[1]);
    const std::string file = repeated(data + 2, size - 2, times);
    if (!write_report(file)) return "cannot write the report file";

    reset_win_state();
    FuzzPlatform p;
    if (read_file(p, report_name.c_str(), 1) != 1) fail("whole view refused");
    if (buffer_size != std::min<std::size_t>(file.size(), VIEW_LIMIT) + 80)
        fail("buffer not sized for the file");
    const bool warned = !p.boxes.empty();
    if (warned != (file.size() > VIEW_LIMIT)) fail("truncation message wrong");
    check_whole_view(p, file);
    check_track_views(p, file);

    // The report grew since the buffer was made (a later run that failed
    // part way): the views stay within the old buffer.
    if (flags & 1) {
        const std::string grown = repeated(data + 2, size - 2, times * 2 + 1);
        if (!write_report(grown)) return "cannot write the report file";
        if (read_file(p, report_name.c_str(), 0) != 1) fail("reused whole view refused");
        check_whole_view(p, grown);
        check_track_views(p, grown);
    }

    // Printing the buffer with a printer whose rows are odd sizes: one row
    // per line, a line ending at each CR LF, a last line without one too.
    p.metrics = TextMetrics{(flags >> 1) & 7, (flags >> 4) & 3};
    p.page_height = (flags & 0x40) ? 40 : 1000;
    const std::string buffer = output_str != nullptr ? output_str : "";
    std::size_t rows = 0, from = 0;
    for (std::size_t at; (at = buffer.find("\r\n", from)) != std::string::npos; from = at + 2)
        rows++;
    if (from < buffer.size()) rows++;
    run_command(p, CMD_PRINT);
    if (p.metrics.height + p.metrics.external_leading > 0 && p.printed_rows != rows)
        fail("printed rows differ from the buffer's lines",
             std::to_string(p.printed_rows) + " of " + std::to_string(rows));

    // Saving keeps what the buffer holds of the pane's text.
    p.pane = repeated(data + 2, size - 2, (flags & 0x80) ? times * 4 : 1);
    const std::string pane = p.pane;
    const std::string saved_name = report_name + ".tab";
    p.names = {saved_name};
    run_command(p, CMD_SAVE_TAB);
    std::string saved;
    if (std::FILE* fp = std::fopen(saved_name.c_str(), "rb")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) saved.append(buf, n);
        std::fclose(fp);
    }
    std::remove(saved_name.c_str());
    std::string kept = pane.substr(0, buffer_size - 1);
    kept.resize(std::strlen(kept.c_str()));
    if (saved != kept) fail("saved tabulature differs from the pane");
    reset_win_state();
    return failure;
}
