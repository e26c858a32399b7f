// Summary records and the lines on standard error.

#include "summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace korvala {
namespace {

std::string clock_text(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

std::string rate_text(double files, double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds > 0 ? files / seconds : 0.0);
    return text;
}

}  // namespace

const char* status_name(FileResult::Status s) {
    switch (s) {
    case FileResult::Status::Ok: return "ok";
    case FileResult::Status::Error: return "error";
    case FileResult::Status::Timeout: return "timeout";
    case FileResult::Status::Crashed: return "crashed";
    case FileResult::Status::Skipped: return "skipped";
    }
    return "error";
}

Summary::Summary(const std::optional<std::filesystem::path>& path) : path_(path) {
    if (!path_) return;
    out_.open(*path_, std::ios::trunc);
    if (!out_) throw std::runtime_error("cannot write " + path_->string());
}

void Summary::add(const FileRecord& r) {
    if (!path_) return;
    pending_ += json{{"record", "file"},
                 {"path", r.file.path.generic_string()},
                 {"output", r.file.output},
                 {"size", r.size},
                 {"sha256", r.sha256.empty() ? json(nullptr) : json(r.sha256)},
                 {"status", status_name(r.result.status)},
                 {"message", r.result.message},
                 {"tracks", r.result.tracks},
                 {"notes_placed", r.result.notes_placed},
                 {"notes_unplaced", r.result.notes_unplaced},
                 {"milliseconds", std::lround(r.milliseconds)}}
                    .dump(-1, ' ', false, json::error_handler_t::replace);
    pending_ += '\n';
}

void Summary::flush_now_and_then(double seconds) {
    if (pending_.size() < (1 << 16) && seconds - flushed_at_ < 0.2) return;
    flushed_at_ = seconds;
    flush();
}

void Summary::flush() {
    if (pending_.empty()) return;
    out_.write(pending_.data(), std::streamsize(pending_.size()));
    out_.flush();
    pending_.clear();
}

void Summary::close(const Totals& t, double seconds, bool interrupted) {
    if (!path_) return;
    flush();
    out_ << json{{"record", "totals"},
                 {"files", t.files},
                 {"ok", t.ok},
                 {"error", t.error},
                 {"timeout", t.timeout},
                 {"crashed", t.crashed},
                 {"skipped", t.skipped},
                 {"notes_placed", t.notes_placed},
                 {"notes_unplaced", t.notes_unplaced},
                 {"milliseconds", std::lround(seconds * 1000)},
                 {"interrupted", interrupted}}
                .dump()
         << '\n'
         << std::flush;
    if (!out_) throw std::runtime_error("cannot write " + path_->string());
}

void Failures::add(const InputFile& f, const FileResult& r) {
    if (r.status != FileResult::Status::Error && r.status != FileResult::Status::Timeout &&
        r.status != FileResult::Status::Crashed)
        return;
    ++count_;
    std::string path = f.path.generic_string();
    auto at = std::upper_bound(first_.begin(), first_.end(), path,
                               [](const std::string& p, const Failure& x) { return p < x.path; });
    if (at == first_.end() && first_.size() == kNamed) return;
    // A conversion's message names its file already: said once is enough.
    std::string_view message = r.message;
    if (message.starts_with(path + ": ")) message.remove_prefix(path.size() + 2);
    std::string line = "  " + path + ": " + status_name(r.status);
    if (!message.empty()) line += ": " + std::string(message);
    first_.insert(at, {std::move(path), std::move(line)});
    if (first_.size() > kNamed) first_.pop_back();
}

void Failures::write(std::ostream& err) const {
    for (const Failure& f : first_) err << f.line << '\n';
    if (count_ > first_.size()) err << "  and " << count_ - first_.size() << " more\n";
    err << std::flush;
}

void Progress::show(const Totals& t, double seconds) {
    if (!on_ || (shown_at_ >= 0 && seconds - shown_at_ < 0.2)) return;
    shown_at_ = seconds;
    const double rate = seconds > 0 ? double(t.done()) / seconds : 0;
    std::string left = rate > 0 ? clock_text(double(t.files - t.done()) / rate) : "?";
    err_ << "\r[" << t.done() << "/" << t.files << "] " << rate_text(double(t.done()), seconds)
         << " files/s, " << t.failed() << " failed, " << left << " left\x1b[K" << std::flush;
}

void Progress::finish(const Totals& t, double seconds, bool interrupted, bool have_summary) {
    if (on_) err_ << "\r\x1b[K";
    err_ << "korvala batch: " << (interrupted ? "interrupted after " : "") << t.done() << " of "
         << t.files << " files: " << t.ok << " ok, " << t.skipped << " skipped, " << t.error
         << " error, " << t.timeout << " timeout, " << t.crashed << " crashed in "
         << clock_text(seconds) << " (" << rate_text(double(t.done() - t.skipped), seconds)
         << " files/s)";
    if (t.failed() && !have_summary) err_ << "; --summary FILE lists them";
    err_ << "\n" << std::flush;
}

}  // namespace korvala
