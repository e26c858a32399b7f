#include "tabkit/runtime/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "tabkit/runtime/helpers.h"

namespace tabkit {

std::vector<Stretch> stretches_of(const std::vector<std::size_t>& sizes, std::size_t length) {
    length = std::max<std::size_t>(length, 1);
    std::vector<Stretch> stretches;
    for (std::size_t p = 0; p < sizes.size(); ++p)
        for (std::size_t first = 0; first < sizes[p]; first += length)
            stretches.push_back({p, first, std::min(first + length, sizes[p])});
    return stretches;
}

void for_each_stretch(const std::vector<Stretch>& stretches,
                      const std::function<void(std::size_t)>& task) {
    std::size_t elements = 0;
    for (const Stretch& s : stretches) elements += s.end - s.first;
    if (enough_for_threads(elements)) return parallel_for(stretches.size(), task);
    for (std::size_t i = 0; i < stretches.size(); ++i) task(i);
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) {
    parallel_for(count, thread_budget(), task);
}

void parallel_for(std::size_t count, unsigned most, const std::function<void(std::size_t)>& task) {
    const std::size_t threads = std::min<std::size_t>(std::max(1u, most), count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first;
    std::mutex first_lock;
    auto work = [&] {
        for (std::size_t i; !failed && (i = next++) < count;) {
            try {
                task(i);
            } catch (...) {
                std::lock_guard<std::mutex> hold(first_lock);
                if (!first) first = std::current_exception();
                failed = true;
            }
        }
    };
    detail::with_helpers(threads - 1, work, work);
    if (first) std::rethrow_exception(first);
}

// The slots count turns in 32 bits; no song comes near that many pieces.
constexpr std::size_t kMostPieces = std::size_t(1) << 31;

std::size_t ordered_workers(std::size_t count) {
    return count >= kMostPieces
               ? 1
               : std::max<std::size_t>(1, std::min<std::size_t>(thread_budget(), count));
}

namespace {

using PieceFormat = std::function<void(std::size_t, std::size_t, std::string&)>;
using PieceWrite = std::function<void(std::size_t, const std::string&)>;

void pipeline(std::size_t count, std::size_t window, std::size_t threads, const PieceFormat& format,
              const PieceWrite& write) {
    window = std::max<std::size_t>(window, 1);
    if (count + window >= kMostPieces) threads = 1;
    if (threads <= 1) {
        std::string text;  // one piece at a time: its memory stays in cache
        for (std::size_t i = 0; i < count; ++i) {
            text.clear();
            format(0, i, text);
            write(i, text);
        }
        return;
    }
    // A pipeline, not waves: helpers format the pieces ahead while the caller
    // writes the oldest, and a slot is reused once its piece is written. The
    // caller formats too when nothing is ready to write. Each slot says whose
    // turn it is in one futex-sized word, so a thread waits only for its own
    // slot: with thousands of pieces a shared lock or a broadcast cost more
    // than the work.
    const std::size_t size = std::min(window, count);
    std::vector<std::string> texts(size);
    // 2 * i: free for piece i; 2 * i + 1: holds piece i, formatted; kStop: stopping.
    using Turn = uint32_t;
    constexpr Turn kStop = ~Turn(0);
    std::vector<std::atomic<Turn>> turns(size);
    for (std::size_t s = 0; s < size; ++s) turns[s] = Turn(2 * s);
    std::atomic<std::size_t> next{0};  // the first piece nobody claimed
    std::atomic<bool> stop{false};
    std::exception_ptr first;
    std::mutex first_lock;
    auto halt = [&] {
        stop = true;
        for (auto& t : turns) {
            t.store(kStop);
            t.notify_all();
        }
    };
    auto fail = [&] {
        {
            std::lock_guard<std::mutex> hold(first_lock);
            if (!first) first = std::current_exception();
        }
        halt();
    };
    // Formats piece i once its slot is free for it.
    auto format_piece = [&](std::size_t worker, std::size_t i) {
        std::atomic<Turn>& turn = turns[i % size];
        for (Turn t; (t = turn.load(std::memory_order_acquire)) != Turn(2 * i);) {
            if (t == kStop) return;
            turn.wait(t, std::memory_order_acquire);
        }
        std::string& text = texts[i % size];
        try {
            text.clear();
            format(worker, i, text);
        } catch (...) {
            fail();
            return;
        }
        // A stop that came meanwhile is kept: the caller would write no more anyway.
        Turn expected = Turn(2 * i);
        if (turn.compare_exchange_strong(expected, Turn(2 * i + 1), std::memory_order_acq_rel))
            turn.notify_all();
    };
    std::atomic<std::size_t> helpers_in{1};  // helpers number themselves from 1
    auto work = [&] {
        const std::size_t me = helpers_in++;
        for (std::size_t i; !stop && (i = next.fetch_add(1)) < count;) format_piece(me, i);
    };

    auto write_in_order = [&] {
        for (std::size_t w = 0; w < count && !stop; ++w) {
            std::atomic<Turn>& turn = turns[w % size];
            for (Turn t; !stop && (t = turn.load(std::memory_order_acquire)) != Turn(2 * w + 1);) {
                // A piece claimed here has its slot free already: the pieces
                // before w are written.
                std::size_t n = next.load();
                if (n < count && n < w + size && next.compare_exchange_strong(n, n + 1))
                    format_piece(0, n);
                else if (t != kStop)
                    turn.wait(t, std::memory_order_acquire);
            }
            if (stop) break;
            try {
                write(w, texts[w % size]);
            } catch (...) {
                fail();
                break;
            }
            Turn expected = Turn(2 * w + 1);
            if (turn.compare_exchange_strong(expected, Turn(2 * (w + size)),
                                             std::memory_order_acq_rel))
                turn.notify_all();
        }
        halt();  // helpers waiting for a slot leave
    };
    detail::with_helpers(threads - 1, work, write_in_order);
    if (first) std::rethrow_exception(first);
}

}  // namespace

void ordered_pieces(std::size_t count, std::size_t window,
                    const std::function<void(std::size_t, std::string&)>& format,
                    const std::function<void(const std::string&)>& write, unsigned threads) {
    ordered_worker_pieces(
        count, window, [&](std::size_t, std::size_t i, std::string& text) { format(i, text); },
        [&](std::size_t, const std::string& text) { write(text); }, threads);
}

void ordered_worker_pieces(std::size_t count, std::size_t window, const PieceFormat& format,
                           const PieceWrite& write, unsigned threads) {
    const std::size_t most = ordered_workers(count);
    pipeline(count, window, threads == 0 ? most : std::min<std::size_t>(threads, most), format,
             write);
}

}  // namespace tabkit
