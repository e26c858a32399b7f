// Picking the batch's options out of a mixed argument list.

#include <gtest/gtest.h>

#include "batch.h"

using korvala::take_batch_options;
using Args = std::vector<std::string>;

// Batch options are taken out of args in place, in three spellings: a separate word (-o out),
// attached (-j4) and after an equals sign (--timeout=0.5). What remains must keep its order,
// because the caller parses it next, as run() in fake_korvala_batch.cpp does.
TEST(TakeBatchOptions, LeavesTheRestInOrder) {
    Args args{"in",
              "--capo",
              "2",
              "-o",
              "out",
              "-j4",
              "--timeout=0.5",
              "--memory-limit",
              "512M",
              "--summary",
              "s.jsonl",
              "--resume",
              "--shard",
              "2/3",
              "--no-progress",
              "x.mid",
              "--",
              "-o"};
    const korvala::BatchOptions o = take_batch_options(args);
    // The 2 stays behind its --capo, and the -o after -- counts as a plain word. The -- itself
    // stays too, so the next parser also knows where options end.
    EXPECT_EQ(args, (Args{"in", "--capo", "2", "x.mid", "--", "-o"}));
    EXPECT_EQ(o.out_dir, "out");
    EXPECT_EQ(o.jobs, 4);
    EXPECT_DOUBLE_EQ(o.timeout_seconds, 0.5);
    EXPECT_EQ(o.memory_limit_bytes, uint64_t(512) << 20);
    EXPECT_EQ(o.summary, std::filesystem::path("s.jsonl"));
    EXPECT_TRUE(o.resume);
    EXPECT_EQ(o.shard, std::make_optional(std::pair{2, 3}));
    EXPECT_FALSE(o.progress);
}

// Suffixes are powers of two whatever their spelling: 64k is 65536 and 1TB is 2^40. The last row
// is the largest whole T count that fits: 16777215 is 2^24 - 1, and one more would make 2^64.
TEST(TakeBatchOptions, ReadsSizes) {
    const struct {
        const char* text;
        uint64_t bytes;
    } cases[] = {{"1048576", 1048576},
                 {"64k", 64 << 10},
                 {"2G", uint64_t(2) << 30},
                 {"3GiB", uint64_t(3) << 30},
                 {"1TB", uint64_t(1) << 40},
                 {"0", 0},
                 {"none", 0},
                 {"18446744073709551615", UINT64_MAX},
                 {"16777215T", uint64_t(16777215) << 40}};
    for (const auto& c : cases) {
        Args args{"-o", "out", "--memory-limit", c.text};
        EXPECT_EQ(take_batch_options(args).memory_limit_bytes, c.bytes) << c.text;
    }
}

// The message gives the long name even when the user typed -j. Some rows sit just outside a range
// (shards 0/3 and 4/3), others exceed what the number type holds (1e999, 99999999999T).
TEST(TakeBatchOptions, ErrorsNameTheOption) {
    const struct {
        Args args;
        const char* names;
    } cases[] = {{{"in"}, "-o"},
                 {{"-o", "out", "-j", "-1"}, "--jobs"},
                 {{"-o", "out", "-j", "many"}, "--jobs"},
                 {{"-o", "out", "--timeout", "soon"}, "--timeout"},
                 {{"-o", "out", "--timeout", "nan"}, "--timeout"},
                 {{"-o", "out", "--timeout", "inf"}, "--timeout"},
                 {{"-o", "out", "--timeout", "-1"}, "--timeout"},
                 {{"-o", "out", "--timeout", "1e999"}, "--timeout"},
                 {{"-o", "out", "-j", "20000"}, "--jobs"},
                 {{"-o", "out", "--memory-limit", "2X"}, "--memory-limit"},
                 {{"-o", "out", "--memory-limit", "99999999999T"}, "--memory-limit"},
                 {{"-o", "out", "--shard", "0/3"}, "--shard"},
                 {{"-o", "out", "--shard", "4/3"}, "--shard"},
                 {{"-o", "out", "--shard", "1of3"}, "--shard"},
                 {{"-o", "out", "--summary"}, "--summary"}};
    for (const auto& c : cases) {
        // take_batch_options edits the list it gets, so each row hands it a copy and the failure
        // message can still print the original.
        Args args = c.args;
        try {
            take_batch_options(args);
            ADD_FAILURE() << "no error for " << testing::PrintToString(c.args);
        } catch (const korvala::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
        }
    }
}
