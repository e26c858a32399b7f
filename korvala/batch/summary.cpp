// Summary records and the lines on standard error.

#include "summary.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include "tabkit/model/text.h"
#include "wire.h"

using nlohmann::json;

namespace korvala {
namespace {

// Rounds to whole seconds before splitting, so the seconds never show as 60: 125.4 gives "2:05".
// Hours stay in the minutes, 3725 giving "62:05".
std::string clock_text(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string rate_text(double files, double seconds) {
    char text[32];
    // At zero seconds the rate is shown as 0 instead of dividing by it.
    std::snprintf(text, sizeof text, "%.0f", seconds > 0 ? files / seconds : 0.0);
    return text;
}

}  // namespace

// File names are bytes and need not be UTF-8, while dump throws on a string that is not. Where
// utf8_length gives 0, one byte is replaced by U+FFFD and the scan goes on at the next. As that
// loses the byte, the whole name is then also stored in hex under key + "_hex"; a name that needed
// no replacement gets no such entry.
void put_name(json& j, const std::string& key, std::string_view name) {
    std::string text;
    bool replaced = false;
    for (std::string_view rest = name; !rest.empty();) {
        const size_t n = tabkit::utf8_length(rest);
        if (n == 0) {
            text += "\xEF\xBF\xBD";
            replaced = true;
            rest.remove_prefix(1);
        } else {
            text.append(rest.substr(0, n));
            rest.remove_prefix(n);
        }
    }
    j[key] = text;
    if (replaced) j[key + "_hex"] = hex_of(name);
}

// Undoes put_name. The hex form comes first, as it holds the exact bytes where the text has
// replacements; if it is missing or does not decode, the text is used. The journal depends on
// this, since ResumeState looks outputs up by their exact name.
std::optional<std::string> name_at(const json& j, const std::string& key) {
    if (const auto hex = j.find(key + "_hex"); hex != j.end() && hex->is_string())
        if (std::optional<std::string> bytes = from_hex(hex->get<std::string>())) return bytes;
    if (const auto text = j.find(key); text != j.end() && text->is_string())
        return text->get<std::string>();
    return std::nullopt;
}

const char* status_name(FileResult::Status s) {
    switch (s) {
    case FileResult::Status::Ok: return "ok";
    case FileResult::Status::Error: return "error";
    case FileResult::Status::Timeout: return "timeout";
    case FileResult::Status::Crashed: return "crashed";
    case FileResult::Status::Skipped: return "skipped";
    }
    // Reached for a value outside the enumeration, which a switch without a default lets through.
    return "error";
}

// Without a path the object stays inert: add, add_folder and close return at once, so callers need
// not ask whether a summary was wanted. With one, the file is opened and emptied here, so a bad
// path fails before any record is added.
Summary::Summary(const std::optional<std::filesystem::path>& path) : path_(path) {
    if (!path_) return;
    out_.reset(::open(path_->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out_)
        throw std::runtime_error("cannot write " + path_->string() + ": " + std::strerror(errno));
}

std::optional<struct stat> Summary::file() const {
    struct stat st {};
    // Taken from the open descriptor, so it describes the file being written even if its name has
    // been moved since.
    if (!out_ || ::fstat(out_.get(), &st) != 0) return std::nullopt;
    return st;
}

// Only appends to pending_; nothing reaches the disk until flush_now_and_then or close writes it.
void Summary::add(const FileRecord& r) {
    if (!path_) return;
    json record{{"record", "file"},
                {"size", r.size},
                {"sha256", r.sha256.empty() ? json(nullptr) : json(r.sha256)},
                {"status", status_name(r.result.status)},
                {"tracks", r.result.tracks},
                {"notes_placed", r.result.notes_placed},
                {"notes_unplaced", r.result.notes_unplaced},
                {"milliseconds", std::lround(r.milliseconds)}};
    put_name(record, "path", r.file.path.generic_string());
    put_name(record, "output", r.file.output);
    put_name(record, "message", r.result.message);
    pending_ += record.dump();
    pending_ += '\n';
}

void Summary::add_folder(const InputFile& folder) {
    if (!path_) return;
    json record{{"record", "folder"}, {"status", "error"}};
    put_name(record, "path", folder.path.generic_string());
    put_name(record, "message", folder.unreadable);
    pending_ += record.dump();
    pending_ += '\n';
}

void Summary::flush_now_and_then(double seconds) {
    // Waits while both limits are unmet: 10 KiB pending 0.1 s after the last flush stays in
    // memory, but 64 KiB goes out at once, as does anything from 0.2 s on. This spares a write
    // call per record.
    if (pending_.size() < (1 << 16) && seconds - flushed_at_ < 0.2) return;
    flushed_at_ = seconds;
    flush();
}

// What cannot be written is dropped, so a full disk costs records, not memory.
void Summary::flush() {
    // write may take part of the text, so the loop goes on with the rest.
    for (std::string_view rest = pending_; !rest.empty();) {
        const ssize_t n = ::write(out_.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The first error is kept for close to report; later ones are mostly its consequence.
            // A write that takes nothing sets no errno, so EIO stands in.
            if (!error_) error_ = n < 0 ? errno : EIO;
            break;
        }
        rest.remove_prefix(size_t(n));
    }
    pending_.clear();
}

// Adds the totals as the last record, so add and add_folder have to be finished by then. The
// result covers the whole run: a write that failed in an earlier flush is reported here even if
// this last one succeeds.
std::string Summary::close(const Totals& t, double seconds, bool interrupted) {
    if (!path_) return "";
    pending_ += json{{"record", "totals"},
                     {"files", t.files},
                     {"ok", t.ok},
                     {"error", t.error},
                     {"timeout", t.timeout},
                     {"crashed", t.crashed},
                     {"skipped", t.skipped},
                     {"unread_folders", t.unread_folders},
                     {"notes_placed", t.notes_placed},
                     {"notes_unplaced", t.notes_unplaced},
                     {"milliseconds", std::lround(seconds * 1000)},
                     {"interrupted", interrupted}}
                    .dump();
    pending_ += '\n';
    flush();
    if (!error_) return "";
    return "cannot write " + path_->string() + ": " + std::strerror(error_);
}

// Counts each failure but keeps just the first kNamed by path, sorted, so memory stays bounded and
// the list does not depend on the order in which files finish. If kNamed were 2 with a and c held,
// b would go between them and push out c, while d would merely be counted.
void Failures::add(const InputFile& f, const FileResult& r) {
    if (r.status != FileResult::Status::Error && r.status != FileResult::Status::Timeout &&
        r.status != FileResult::Status::Crashed)
        return;
    ++count_;
    std::string path = f.path.generic_string();
    auto at = std::upper_bound(first_.begin(), first_.end(), path,
                               [](const std::string& p, const Failure& x) { return p < x.path; });
    // A path past the end of a full list would be dropped again at once, so its line is not even
    // built.
    if (at == first_.end() && first_.size() == kNamed) return;
    // A conversion's message names its file already: said once is enough.
    std::string_view message = r.message;
    // For path "in/a" the message "in/a: bad header" loses its first 6 characters, and the line
    // reads "  in/a: error: bad header".
    if (message.starts_with(path + ": ")) message.remove_prefix(path.size() + 2);
    std::string line = "  " + path + ": " + status_name(r.status);
    if (!message.empty()) line += ": " + std::string(message);
    // The line is complete before path is moved from, and first_ has not changed since the search,
    // so the iterator still holds.
    first_.insert(at, {std::move(path), std::move(line)});
    if (first_.size() > kNamed) first_.pop_back();
}

void Failures::write(std::ostream& err) const {
    for (const Failure& f : first_) err << f.line << '\n';
    // With 25 failures counted and 20 held, this says "and 5 more".
    if (count_ > first_.size()) err << "  and " << count_ - first_.size() << " more\n";
    err << std::flush;
}

void Progress::show(const Totals& t, double seconds) {
    // A negative shown_at_ means nothing was shown yet, so the first call draws at once; after
    // that, at most one line each 0.2 s.
    if (!on_ || (shown_at_ >= 0 && seconds - shown_at_ < 0.2)) return;
    shown_at_ = seconds;
    const double rate = seconds > 0 ? double(t.done()) / seconds : 0;
    // Assumes the rest goes at the average pace so far: 50 of 200 files in 10 s make 5 a second,
    // so 150 more take 30 s, shown as "0:30". Before the first file is done there is no pace,
    // hence "?".
    std::string left = rate > 0 ? clock_text(double(t.files - t.done()) / rate) : "?";
    // The carriage return goes back over the previous line, and the closing escape erases what a
    // longer one left behind.
    err_ << "\r[" << t.done() << "/" << t.files << "] " << rate_text(double(t.done()), seconds)
         << " files/s, " << t.failed() << " failed, " << left << " left\x1b[K" << std::flush;
}

// Writes the closing line whether or not progress was shown; if it was, the progress line is wiped
// first.
void Progress::finish(const Totals& t, double seconds, bool interrupted, bool have_summary) {
    if (on_) err_ << "\r\x1b[K";
    err_ << "korvala batch: " << (interrupted ? "interrupted after " : "") << t.done() << " of "
         << t.files << " files: " << t.ok << " ok, " << t.skipped << " skipped, " << t.error
         << " error, " << t.timeout << " timeout, " << t.crashed << " crashed in "
         << clock_text(seconds) << " (" << rate_text(double(t.done() - t.skipped), seconds)
         << " files/s)";
    if (t.unread_folders)
        err_ << "; " << t.unread_folders << (t.unread_folders == 1 ? " folder" : " folders")
             << " could not be read";
    if (t.unjournaled)
        err_ << "; " << t.unjournaled << (t.unjournaled == 1 ? " output" : " outputs")
             << " not in the resume journal";
    if ((t.failed() || t.unread_folders) && !have_summary) err_ << "; --summary FILE lists them";
    err_ << "\n" << std::flush;
}

}  // namespace korvala
