/*
 * Runs numbered tasks on several threads and writes formatted pieces in order. parallel_for takes
 * its thread count from the budget, and the calling thread works beside its helpers, all drawing
 * indexes from one counter. ordered_pieces formats a window of texts through parallel_for, then
 * writes them in sequence on the calling thread before the next window starts.
 */
#include "tabkit/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

namespace tabkit {

namespace {

std::atomic<unsigned> budget{0};  // 0: not set, one per core

unsigned cores() {
#if defined(__EMSCRIPTEN__)
    return 1;
#else
    // hardware_concurrency returns 0 when the number is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
#endif
}

}  // namespace

void set_thread_budget(unsigned threads) { budget = threads; }

unsigned thread_budget() {
#if defined(__EMSCRIPTEN__)
    return 1;
#else
    unsigned b = budget.load();
    return b == 0 ? cores() : b;
#endif
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) {
    const std::size_t threads = std::min<std::size_t>(thread_budget(), count);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) task(i);
        return;
    }
#if !defined(__EMSCRIPTEN__)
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
    std::vector<std::thread> helpers;
    // Reserved before a thread starts, so growth cannot throw while helpers are still unjoined.
    helpers.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one share the work.
    }
    work();
    // Helpers use this frame's counter, flag and lock, so all must end before it unwinds; after
    // that, first needs no lock.
    for (std::thread& h : helpers) h.join();
    if (first) std::rethrow_exception(first);
#endif
}

void ordered_pieces(std::size_t count, std::size_t window,
                    const std::function<void(std::size_t, std::string&)>& format,
                    const std::function<void(const std::string&)>& write) {
    window = std::max<std::size_t>(window, 1);
    std::vector<std::string> texts(std::min(window, count));
    for (std::size_t base = 0; base < count; base += window) {
        // With count 10 and window 4 the pieces go 0-3, 4-7, 8-9, and at most 4 texts are held.
        const std::size_t n = std::min(window, count - base);
        parallel_for(n, [&](std::size_t j) {
            texts[j].clear();
            format(base + j, texts[j]);
        });
        for (std::size_t j = 0; j < n; ++j) write(texts[j]);
    }
}

}  // namespace tabkit
