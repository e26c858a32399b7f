// The page's runtime (tabkit/runtime/serial.cpp) built natively: every stage
// goes through the same code as on the desktop with no helper thread, on
// the caller's thread and in order.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tabkit/runtime/parallel.h"

namespace {

TEST(SerialRuntime, TheBudgetIsOneWhateverIsAsked) {
    for (unsigned asked : {0u, 1u, 8u}) {
        tabkit::set_thread_budget(asked);
        EXPECT_EQ(tabkit::thread_budget(), 1u) << asked;
    }
    tabkit::start_helpers();  // nothing to start
}

// Asked for threads outright, as the placements ask, a stage still gets
// through on the caller's thread alone, every task once and in order.
TEST(SerialRuntime, StagesAskingForThreadsRunOnTheCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    for (unsigned threads : {1u, 4u}) {
        std::vector<std::size_t> order;
        tabkit::parallel_for(6, threads, [&](std::size_t i) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            order.push_back(i);
        });
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5})) << threads << " threads";
    }
    std::string out;
    tabkit::ordered_pieces(
        5, 2, [](std::size_t i, std::string& text) { text = std::to_string(i); },
        [&](const std::string& text) { out += text; }, 4);
    EXPECT_EQ(out, "01234");
}

TEST(SerialRuntime, ATasksExceptionStopsTheRest) {
    std::size_t ran = 0;
    EXPECT_THROW(tabkit::parallel_for(10, 4,
                                      [&](std::size_t i) {
                                          ran++;
                                          if (i == 3) throw std::runtime_error("bad column");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(ran, 4u);
}

}  // namespace
