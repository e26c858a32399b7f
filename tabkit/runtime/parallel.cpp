#include "tabkit/runtime/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <pthread.h>

#include <thread>
#endif

namespace tabkit {

namespace {

std::atomic<unsigned> budget{0};  // 0: not set, one per core

unsigned cores() {
#if defined(__EMSCRIPTEN__)
    return 1;
#else
    return std::max(1u, std::thread::hardware_concurrency());
#endif
}

#if !defined(__EMSCRIPTEN__)
// Helper threads kept for the life of the process: starting a thread costs
// tens of microseconds, and a large song asks for helpers several times.
class Pool {
  public:
    // Runs *body on up to n pooled threads and returns how many run it: 0
    // when the pool is in use already (a call inside a task, or one from
    // another thread), which then starts threads of its own.
    std::size_t start(std::size_t n, const std::function<void()>* body) {
        if (busy_.exchange(true)) return 0;
        std::unique_lock<std::mutex> hold(lock_);
        grow(n);
        n = std::min(n, threads_);
        if (n == 0) {
            busy_ = false;
            return 0;
        }
        body_ = body;
        wanted_ = running_ = n;
        generation_++;
        hold.unlock();
        wake_.notify_all();
        return n;
    }

    // Returns once every thread of the job has left *body.
    void wait() {
        std::unique_lock<std::mutex> hold(lock_);
        done_.wait(hold, [&] { return running_ == 0; });
        body_ = nullptr;
        hold.unlock();
        busy_ = false;
    }

    // Starts threads until there are n, before any job needs them.
    void reserve(std::size_t n) {
        std::lock_guard<std::mutex> hold(lock_);
        grow(n);
    }

  private:
    // Called with the lock held.
    void grow(std::size_t n) {
        try {
            // Told the generation before the next job, so a new thread takes it too.
            for (; threads_ < n; threads_++) std::thread(&Pool::serve, this, threads_, generation_).detach();
        } catch (const std::system_error&) {
            // No more threads to be had: the ones there share the work.
        }
    }

    void serve(std::size_t index, uint64_t seen) {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return generation_ != seen; });
            seen = generation_;
            if (index >= wanted_) continue;
            const std::function<void()>* body = body_;
            hold.unlock();
            (*body)();
            hold.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_, done_;
    std::atomic<bool> busy_{false};
    std::size_t threads_ = 0;
    std::size_t wanted_ = 0;   // threads 0 .. wanted_ - 1 run the current job
    std::size_t running_ = 0;  // of those, the ones not done with it
    uint64_t generation_ = 0;  // jobs started
    const std::function<void()>* body_ = nullptr;
};

// Never destroyed: its threads wait on it until the process ends. A child
// forked from the process has none of them, so it starts a pool of its own.
std::atomic<Pool*> current_pool{nullptr};

Pool& pool() {
    static std::once_flag made;
    std::call_once(made, [] {
        current_pool = new Pool;
        pthread_atfork(nullptr, nullptr, [] { current_pool = new Pool; });
    });
    return *current_pool;
}

// n helpers running body beside the caller, from the pool when it is free.
// Each body catches its own exceptions.
class Crew {
  public:
    Crew(std::size_t n, std::function<void()> body) : body_(std::move(body)) {
        pooled_ = pool().start(n, &body_) > 0;
        if (pooled_) return;
        own_.reserve(n);
        try {
            for (std::size_t t = 0; t < n; ++t) own_.emplace_back(body_);
        } catch (const std::system_error&) {
            // No more threads to be had: the ones started and the caller share the work.
        }
    }
    ~Crew() { join(); }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    void join() {
        if (pooled_) pool().wait();
        pooled_ = false;
        for (std::thread& t : own_) t.join();
        own_.clear();
    }

  private:
    std::function<void()> body_;
    bool pooled_ = false;
    std::vector<std::thread> own_;
};
#endif

}  // namespace

std::vector<Stretch> stretches_of(const std::vector<std::size_t>& sizes, std::size_t length) {
    length = std::max<std::size_t>(length, 1);
    std::vector<Stretch> stretches;
    for (std::size_t p = 0; p < sizes.size(); ++p)
        for (std::size_t first = 0; first < sizes[p]; first += length)
            stretches.push_back({p, first, std::min(first + length, sizes[p])});
    return stretches;
}

void for_each_stretch(const std::vector<Stretch>& stretches, const std::function<void(std::size_t)>& task) {
    std::size_t elements = 0;
    for (const Stretch& s : stretches) elements += s.end - s.first;
    if (elements >= kParallelNotes)
        return parallel_for(stretches.size(), task);
    for (std::size_t i = 0; i < stretches.size(); ++i) task(i);
}

void set_thread_budget(unsigned threads) { budget = threads; }

void start_helpers() {
#if !defined(__EMSCRIPTEN__)
    const std::size_t n = thread_budget() - 1;
    if (n == 0) return;
    try {
        std::thread([n] { pool().reserve(n); }).detach();
    } catch (const std::system_error&) {
        // They start when first needed instead.
    }
#endif
}

unsigned thread_budget() {
#if defined(__EMSCRIPTEN__)
    return 1;
#else
    unsigned b = budget.load();
    return b == 0 ? cores() : b;
#endif
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) {
    parallel_for(count, thread_budget(), task);
}

void parallel_for(std::size_t count, unsigned most, const std::function<void(std::size_t)>& task) {
#if defined(__EMSCRIPTEN__)
    most = 1;  // no threads to be had
#endif
    const std::size_t threads = std::min<std::size_t>(std::max(1u, most), count);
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
    Crew helpers(threads - 1, work);
    work();
    helpers.join();
    if (first) std::rethrow_exception(first);
#endif
}

// The slots count turns in 32 bits; no song comes near that many pieces.
constexpr std::size_t kMostPieces = std::size_t(1) << 31;

std::size_t ordered_workers(std::size_t count) {
    return count >= kMostPieces ? 1 : std::max<std::size_t>(1, std::min<std::size_t>(thread_budget(), count));
}

void ordered_pieces(std::size_t count, std::size_t window,
                    const std::function<void(std::size_t, std::string&)>& format,
                    const std::function<void(const std::string&)>& write) {
    ordered_worker_pieces(
        count, window, [&](std::size_t, std::size_t i, std::string& text) { format(i, text); },
        [&](std::size_t, const std::string& text) { write(text); });
}

void ordered_worker_pieces(std::size_t count, std::size_t window,
                           const std::function<void(std::size_t, std::size_t, std::string&)>& format,
                           const std::function<void(std::size_t, const std::string&)>& write) {
    window = std::max<std::size_t>(window, 1);
    std::size_t threads = ordered_workers(count);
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
#if !defined(__EMSCRIPTEN__)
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

    Crew helpers(threads - 1, work);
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
        if (turn.compare_exchange_strong(expected, Turn(2 * (w + size)), std::memory_order_acq_rel))
            turn.notify_all();
    }
    halt();  // helpers waiting for a slot leave
    helpers.join();
    if (first) std::rethrow_exception(first);
#endif
}

}  // namespace tabkit
