/*
 * Places a song's tracks on a worker thread while the reader is still delivering them. The
 * reader's callback queues each track's notes under the mutex and wakes the worker, which computes
 * columns and classic placements with the mutex released. take() first waits for the worker to
 * drain the queue, then gives up a result if the caller's notes are the same span the worker read.
 * The spans are borrowed, so the notes must stay alive and unmoved until the worker has ended.
 */
#include "early_placement.h"

#include <filesystem>

#include "tabkit/classic.h"
#include "tabkit/columns.h"
#include "tabkit/parallel.h"
#include "track_choice.h"

namespace korvala {

namespace {

// Below it the thread costs more than the overlap gives.
constexpr std::uintmax_t kEarlyBytes = 256 * 1024;

TrackChoice choice_of(const Options& o) { return {o.tracks, o.channels, o.drums}; }

}  // namespace

bool EarlyPlacement::applies(const Options& o, const std::string& path) {
#if defined(__EMSCRIPTEN__)
    (void)o, (void)path;
    return false;
#else
    if (o.fingering.playable || o.merge_ms != 0 || o.transpose || tabkit::thread_budget() < 2) return false;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A file whose size cannot be read is placed the ordinary way.
    return !ec && size >= kEarlyBytes;
#endif
}

EarlyPlacement::EarlyPlacement(const Options& o, const tabkit::Tuning& tuning, int capo)
    : options_(o), tuning_(tuning), capo_(capo), kept_(kept_channels(choice_of(o))) {
    hand_off_.track_read = [this](std::size_t index, std::span<const tabkit::Note> notes) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            while (tracks_.size() <= index) tracks_.emplace_back();
            tracks_[index].notes = notes;
        }
        wake_.notify_one();
    };
    hand_off_.read_failed = [this] { stop(); };
#if !defined(__EMSCRIPTEN__)
    thread_ = std::thread([this] { run(); });
#endif
}

EarlyPlacement::~EarlyPlacement() { stop(); }

void EarlyPlacement::run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopped_ || finished_ || next_ < tracks_.size(); });
        if (stopped_ || next_ >= tracks_.size()) return;
        const std::size_t index = next_++;
        Track& t = tracks_[index];
        hold.unlock();
        // A track the choice leaves out, or one it would thin, goes the usual way.
        bool early = takes_track(choice_of(options_), int(index + 1));
        // kept_ holds one bit per channel, so a note stored on channel 9 tests bit 9. One note
        // outside the mask is enough to rule out the whole track.
        for (std::size_t i = 0; early && i < t.notes.size(); ++i)
            early = (kept_ >> (t.notes[i].channel & 0x0F) & 1) != 0;
        std::optional<Placed> placed;
        if (early && !t.notes.empty()) {
            placed.emplace();
            placed->columns = tabkit::make_columns(t.notes);
            placed->placements = tabkit::place_classic(t.notes, placed->columns, {tuning_, capo_, false});
        }
        hold.lock();
        t.placed = std::move(placed);
    }
}

void EarlyPlacement::finish() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        finished_ = true;
    }
    wake_.notify_one();
#if !defined(__EMSCRIPTEN__)
    // Each take() comes through here and the destructor joins as well; after the first join the
    // thread is no longer joinable, so the later calls pass.
    if (thread_.joinable()) thread_.join();
#endif
}

void EarlyPlacement::stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
    }
    wake_.notify_one();
#if !defined(__EMSCRIPTEN__)
    if (thread_.joinable()) thread_.join();
#endif
}

std::optional<EarlyPlacement::Placed> EarlyPlacement::take(std::size_t index,
                                                           std::span<const tabkit::Note> notes) {
    finish();
    if (index >= tracks_.size()) return std::nullopt;
    Track& t = tracks_[index];
    // Address and length must both match, because placements refer to these very notes; a track
    // since moved or thinned yields nullopt.
    if (!t.placed || t.notes.data() != notes.data() || t.notes.size() != notes.size()) return std::nullopt;
    // The optional stays engaged after the move, so an index can be taken just once.
    return std::move(t.placed);
}

}  // namespace korvala
