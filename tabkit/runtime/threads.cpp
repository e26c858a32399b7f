// The runtime where there are threads: a pool of helpers kept for the life
// of the process, and threads of a call's own when the pool is taken.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "tabkit/runtime/helpers.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit {

namespace {

std::atomic<unsigned> budget{0};  // 0: not set, one per core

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
            for (; threads_ < n; threads_++)
                std::thread(&Pool::serve, this, threads_, generation_).detach();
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

}  // namespace

void set_thread_budget(unsigned threads) { budget = threads; }

unsigned thread_budget() {
    unsigned b = budget.load();
    return b == 0 ? std::max(1u, std::thread::hardware_concurrency()) : b;
}

void start_helpers() {
    const std::size_t n = thread_budget() - 1;
    if (n == 0) return;
    try {
        std::thread([n] { pool().reserve(n); }).detach();
    } catch (const std::system_error&) {
        // They start when first needed instead.
    }
}

namespace detail {

void with_helpers(std::size_t helpers, const std::function<void()>& helper,
                  const std::function<void()>& caller) {
    Crew crew(helpers, helper);
    caller();
    crew.join();
}

}  // namespace detail

}  // namespace tabkit
