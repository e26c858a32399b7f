/*
 * Checks that spreading work over threads runs each index once, writes pieces in order, stops
 * before an exception reaches the caller, and still works in a forked child. The thread budget is
 * process-wide state, so tests set it through a scoped guard before calling the library. Callbacks
 * count their entries and exits in atomics, which are read once the call has returned; a count out
 * of balance shows a task that threw or was still running. The last test needs no threads: it
 * checks how parts are cut into stretches.
 */
#include "tabkit/runtime/parallel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Puts the process's budget back, so other tests run as they would alone.
struct Budget {
    explicit Budget(unsigned n) { tabkit::set_thread_budget(n); }
    // Zero selects one thread per core, so this returns to that setting and not to a budget set
    // earlier.
    ~Budget() { tabkit::set_thread_budget(0); }
};

TEST(ParallelFor, RunsEveryIndexOnceWhateverTheBudget) {
    for (unsigned threads : {1u, 2u, 7u, 64u}) {
        for (std::size_t count :
             {std::size_t(0), std::size_t(1), std::size_t(5), std::size_t(1000)}) {
            Budget b(threads);
            // Sized up front because atomics can't be moved, and each starts at zero. With a count
            // of 0 the vector is empty, so a single call of the task would index past its end.
            std::vector<std::atomic<int>> runs(count);
            tabkit::parallel_for(count, [&](std::size_t i) { runs[i]++; });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(runs[i].load(), 1)
                    << threads << " threads, index " << i << " of " << count;
        }
    }
}

TEST(ParallelFor, ABudgetOfOneStaysOnTheCallersThread) {
    Budget b(1);
    const std::thread::id caller = std::this_thread::get_id();
    // A plain vector is enough here because a budget of one keeps every push on this thread, in
    // index order.
    std::vector<std::size_t> order;
    tabkit::parallel_for(4, [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(ParallelFor, RethrowsATasksExceptionAfterAllStop) {
    for (unsigned threads : {1u, 4u}) {
        Budget b(threads);
        std::atomic<int> running{0};
        EXPECT_THROW(tabkit::parallel_for(100,
                                          [&](std::size_t i) {
                                              running++;
                                              if (i == 10) throw std::runtime_error("bad column");
                                              running--;
                                          }),
                     std::runtime_error);
        // The task for index 10 throws between the increment and the decrement, so it leaves
        // exactly 1 behind. A higher count would mean another task was still between the two.
        EXPECT_EQ(running.load(), 1) << "a task still ran after parallel_for returned";
    }
}

TEST(ParallelFor, ZeroAsksForOneThreadPerCore) {
    Budget b(0);
    EXPECT_GE(tabkit::thread_budget(), 1u);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    EXPECT_EQ(tabkit::thread_budget(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(OrderedPieces, WritesInOrderWithinTheWindow) {
    for (unsigned threads : {1u, 3u, 8u}) {
        for (std::size_t window : {std::size_t(1), std::size_t(4), std::size_t(100)}) {
            Budget b(threads);
            // Pieces formatted but not yet written. It goes up at the end of a format and is
            // sampled before the write takes its own piece off, so with a window of 1 the sample
            // may be 1 but not 2.
            std::atomic<int> held{0};
            int most_held = 0;
            std::string out;
            tabkit::ordered_pieces(
                37, window,
                [&](std::size_t i, std::string& text) {
                    EXPECT_TRUE(text.empty());
                    text = std::to_string(i) + ",";
                    held++;
                },
                [&](const std::string& text) {
                    most_held = std::max(most_held, held.load());
                    held--;
                    out += text;
                });
            std::string expected;
            for (int i = 0; i < 37; ++i) expected += std::to_string(i) + ",";
            EXPECT_EQ(out, expected) << threads << " threads, window " << window;
            EXPECT_LE(most_held, int(window)) << threads << " threads, window " << window;
        }
    }
}

TEST(OrderedPieces, RethrowsAFormatOrWriteExceptionOnceAllStop) {
    const struct {
        const char* name;
        bool in_format;
    } cases[] = {{"format", true}, {"write", false}};
    for (unsigned threads : {1u, 4u}) {
        for (const auto& c : cases) {
            Budget b(threads);
            std::atomic<int> formatting{0};
            std::size_t written = 0;
            auto run = [&] {
                tabkit::ordered_pieces(
                    200, 8,
                    [&](std::size_t i, std::string& text) {
                        formatting++;
                        if (c.in_format && i == 50) throw std::runtime_error("bad piece");
                        text = "x";
                        formatting--;
                    },
                    [&](const std::string&) {
                        // Tested before the increment, so pieces 0 to 49 are counted and the next
                        // write throws, leaving written at 50.
                        if (!c.in_format && written == 50) throw std::runtime_error("disk full");
                        written++;
                    });
            };
            EXPECT_THROW(run(), std::runtime_error) << c.name << ", " << threads << " threads";
            // Only a throwing format skips its decrement, so 1 is left in that case and 0 when the
            // write fails.
            EXPECT_EQ(formatting.load(), c.in_format ? 1 : 0) << "a piece was still formatting";
            // A failed piece stops the writing at once, so fewer may be written before it.
            if (c.in_format)
                EXPECT_LE(written, 50u) << "pieces after the failed one were written";
            else
                EXPECT_EQ(written, 50u) << "pieces were written after the failed write";
        }
    }
}

// A process forked after the helpers started has none of them; its own work must not wait for them.
TEST(ParallelFor, AForkedChildStartsHelpersOfItsOwn) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer stops a child that starts threads after a multi-threaded fork";
#endif
    Budget b(4);
    std::atomic<int> runs{0};
    // Run before the fork so that the parent has already had parallel work under a budget of four.
    tabkit::parallel_for(8, [&](std::size_t) { runs++; });
    ASSERT_EQ(runs.load(), 8);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);  // a child that waits for helpers it lacks ends by the signal
        std::atomic<int> child_runs{0};
        tabkit::parallel_for(8, [&](std::size_t) { child_runs++; });
        std::string out;
        tabkit::ordered_pieces(
            20, 4, [](std::size_t i, std::string& text) { text = std::to_string(i); },
            [&](const std::string& text) { out += text; });
        // _exit skips the exit handlers and buffered output inherited from the parent, so the
        // result travels in the exit status alone. The string is 0 to 19 run together.
        _exit(child_runs == 8 && out == "012345678910111213141516171819" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "the child was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Every element of every part in exactly one stretch, in order, none longer
// than asked; empty parts give none.
TEST(Stretches, CoverEveryPartInOrder) {
    const struct {
        std::vector<std::size_t> sizes;
        std::size_t length;
    } cases[] = {{{}, 4},  {{0, 0}, 4},       {{1}, 4}, {{4}, 4},
                 {{5}, 4}, {{9, 0, 3, 8}, 4}, {{7}, 1}, {{3}, 0}};
    for (const auto& c : cases) {
        std::vector<tabkit::Stretch> got = tabkit::stretches_of(c.sizes, c.length);
        // Index of the next stretch to check, carried across parts so that the order of parts is
        // checked too.
        std::size_t at = 0;
        for (std::size_t part = 0; part < c.sizes.size(); ++part) {
            // The step is in the body: first moves to the end of the stretch just checked. A part
            // of 9 with length 4 may pass as 0-4, 4-8, 8-9. A length of 0 counts as 1, so a part
            // of 3 needs three stretches.
            for (std::size_t first = 0; first < c.sizes[part];) {
                ASSERT_LT(at, got.size());
                EXPECT_EQ(got[at].part, part);
                EXPECT_EQ(got[at].first, first);
                EXPECT_GT(got[at].end, first);
                EXPECT_LE(got[at].end - first, std::max<std::size_t>(c.length, 1));
                first = got[at++].end;
                EXPECT_LE(first, c.sizes[part]);
            }
        }
        // Stretches left over, such as one for an empty part at the end, would make these differ.
        EXPECT_EQ(at, got.size());
    }
}

}  // namespace
