// The batch engine over the fake conversion: what each kind of file ends as,
// the mirrored tree, resume, shards, and a run stopped by a signal.

#include "batch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "fake_conversion.h"
#include "run_program.h"
#include "walk.h"
#include "worker.h"

namespace fs = std::filesystem;
using nlohmann::json;
using Status = korvala::FileResult::Status;
using Tree = std::map<std::string, std::string>;  // relative path, contents

namespace {

// A file the fake conversion takes, different for every tag.
std::string smf(const std::string& tag, int tracks = 1) {
    // The lengths 14 and 12 are passed because both chunks hold zero bytes, at which a plain C
    // string would end. Each track chunk holds just an end-of-track event. The tag comes after the
    // last chunk, so files with different tags differ in their bytes.
    std::string bytes("MThd\0\0\0\6\0\1\0\1\0\x60", 14);
    for (int i = 0; i < tracks; ++i) bytes += std::string("MTrk\0\0\0\4\0\xFF\x2F\0", 12);
    return bytes + tag;
}

void put(const fs::path& root, const std::string& rel, const std::string& bytes) {
    // The parent folders are made first, since opening a file for writing does not make them.
    // Tests also call this twice for one path to change a file between two runs.
    fs::create_directories((root / rel).parent_path());
    write_file(root / rel, bytes);
}

// Every file under dir but the resume journals; temporary files included, so they show.
// A finished output: not the journal, nor a worker's temporary file, which a
// killed run leaves and may still be renaming while the test looks.
bool is_output(const fs::path& p) {
    const std::string name = p.filename().string();
    return !name.starts_with(".korvala-batch") &&
           name.find(korvala::kTempMark) == std::string::npos;
}

// Every file but the journal, temporary ones included: a test of no leftovers
// must see them.
Tree tree(const fs::path& dir) {
    Tree t;
    // This form of the iterator throws when dir is missing, so callers need the folder to exist.
    // The keys are relative with forward slashes, so the trees of two output folders can be
    // compared directly.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && !e.path().filename().string().starts_with(".korvala-batch"))
            t[e.path().lexically_relative(dir).generic_string()] = read_file(e.path());
    return t;
}

// The finished outputs only, read while a killed run's children may still
// be going away.
Tree outputs(const fs::path& dir) {
    Tree t;
    std::error_code ec;
    // With an error_code the walk ends instead of throwing when a folder goes away underneath it,
    // and a missing dir gives an empty tree. The result can therefore be short of what was there.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec) && is_output(it->path()))
            t[it->path().lexically_relative(dir).generic_string()] = read_file(it->path());
    return t;
}

std::vector<json> summary_lines(const fs::path& p) {
    std::vector<json> lines;
    std::istringstream in(read_file(p));
    // json::parse throws on anything but one whole JSON value, so a torn or empty line in the
    // summary fails the test that reads it.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

std::map<std::string, json> records_by_output(const std::vector<json>& lines) {
    std::map<std::string, json> m;
    // Totals and folder records are left out. Of two records with the same output the later one
    // replaces the earlier, so tests where inputs share an output look records up by path or
    // message instead.
    for (const json& j : lines)
        if (j["record"] == "file") m[j["output"].get<std::string>()] = j;
    return m;
}

// These are starting values only: a test about jobs, hangs, shards or summaries sets its own on
// the result. The 30 s timeout is far above what a good file of these tests needs.
korvala::BatchOptions options_for(fs::path in, fs::path out) {
    korvala::BatchOptions o;
    o.inputs = {std::move(in)};
    o.out_dir = std::move(out);
    o.jobs = 4;
    o.timeout_seconds = 30;
    return o;
}

// What the run writes to err is dropped here, so tests that check those lines call run_batch
// themselves. A refused run comes out as an exception, not as a status.
int run(const korvala::BatchOptions& o, const korvala::Conversion& c = fake::conversion()) {
    std::ostringstream err;
    return korvala::run_batch(o, c, err);
}

// Converts in the test's own process, without the batch, to get a result to compare the batch's
// file with. The input must be a good one: a file that crashes or hangs the conversion would take
// the test down with it.
std::string expected_output(const fs::path& input) {
    std::ostringstream out;
    EXPECT_EQ(fake::conversion().convert(input, out).status, Status::Ok) << input;
    return out.str();
}

fs::path scratch(const std::string& name) {
    // Clearing the folder first keeps outputs and journals of an earlier test run from changing
    // the result. Two tests that run at the same time must not share a name, or one would delete
    // the other's files.
    const fs::path p = fs::path(SCRATCH_ROOT) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A collection of n good files over a few nested folders.
void put_collection(const fs::path& in, int n) {
    // The remainders vary folder, extension case and track count separately: i = 10 gives
    // set2/sub1/song10.MID with 2 tracks. The tag holds i, so no two files have the same contents.
    for (int i = 0; i < n; ++i)
        put(in,
            "set" + std::to_string(i % 4) + "/sub" + std::to_string(i % 3) + "/song" +
                std::to_string(i) + (i % 5 ? ".mid" : ".MID"),
            smf("song" + std::to_string(i), 1 + i % 3));
}

pid_t start(const std::vector<std::string>& args) {
    std::vector<std::string> words{FAKE_KORVALA};
    words.insert(words.end(), args.begin(), args.end());
    // execv wants a list of writable strings that ends in a null pointer. The pointers lead into
    // words, so words must not change between here and the call.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit leaves without running the exit handlers or
        // flushing the buffers copied from the test process, and 127 then reaches the test as a
        // status it does not expect.
        _exit(127);
    }
    return pid;
}

// Waits (up to a generous limit) until there are at least n entries under dir.
// Waits until dir holds n files; finished outputs only unless counts_temporary.
bool wait_for_files(const fs::path& dir, size_t n, bool counts_temporary = true) {
    // 3000 rounds of 10 ms make about 30 s. On running out it returns false and leaves the failing
    // to the caller. The error_code forms matter, since dir may not exist yet when the first
    // rounds look.
    for (int i = 0; i < 3000; ++i) {
        size_t count = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
             it.increment(ec))
            count += it->is_regular_file(ec) && (counts_temporary || is_output(it->path()));
        if (count >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int wait_status(pid_t pid) {
    // One number tells both endings apart: an exit gives its status, 0 or more, and a death by
    // signal gives the signal negated, so SIGKILL comes back as -9.
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace

// The batch runs twice over the same folders: first with one good file, to leave an output that a
// batch made, then with all the cases and some files it must leave alone. Records are compared
// case by case but the output tree as a whole, so a file too many fails as well.
TEST(BatchRun, EachFileEndsAsItsOwn) {
    const struct {
        const char* input;
        std::string bytes;
        const char* status;
        const char* output;
    } cases[] = {
        {"good/a.mid", smf("a"), "ok", "good/a.txt"},
        {"good/b.MID", smf("b", 2), "ok", "good/b.txt"},
        {"nested/deep/c.Midi", smf("c", 3), "ok", "nested/deep/c.txt"},
        {"d.smf", smf("d"), "ok", "d.txt"},
        {"e.KAR", smf("e"), "ok", "e.txt"},
        {"damaged.mid", std::string("MThd\0\0\0", 7), "error", "damaged.txt"},
        {"noise.mid", "abc", "error", "noise.txt"},
        {"throw.mid", "THROW", "error", "throw.txt"},
        {"segv.mid", "SEGV", "crashed", "segv.txt"},
        {"abort.mid", "ABORT", "crashed", "abort.txt"},
        {"exit.mid", "EXIT", "crashed", "exit.txt"},
        {"hang.mid", "HANG", "timeout", "hang.txt"},
    };
    const fs::path root = scratch("each_file");
    korvala::BatchOptions o = options_for(root / "in", root / "out");
    // The hanging file uses up the whole timeout, so a short one keeps the test quick. The
    // expected message further down repeats this number.
    o.timeout_seconds = 2;
    // A stale output, made by a batch from a file that now fails.
    put(root / "in", "damaged.mid", smf("once good"));
    // This run makes out/damaged.txt. The loop below then overwrites the input with a header cut
    // short, and the next run has to remove the output, which would otherwise pass for the damaged
    // file's result.
    EXPECT_EQ(run(o), 0);
    ASSERT_TRUE(fs::exists(root / "out/damaged.txt"));
    for (const auto& c : cases) put(root / "in", c.input, c.bytes);
    // Neither of these two may show up: the number of records must equal the number of cases, and
    // the totals count 12 files.
    put(root / "in", "notes.txt", smf("not taken: wrong extension"));
    put(root / "in", "mid", smf("not taken: no extension"));
    // A killed run's temporary file, and a file no batch made at the output
    // of a file that fails: the user's, so it stays.
    put(root / "out", "good/.a.txt.korvala-tmp-12345", "partial");
    // noise.mid fails and its output would have this name. Unlike damaged.txt no batch made it, so
    // it has to survive, and it is the entry that the wanted tree starts with.
    put(root / "out", "noise.txt", "the user's own notes");

    o.summary = root / "summary.jsonl";
    EXPECT_EQ(run(o), 1);

    const std::vector<json> lines = summary_lines(root / "summary.jsonl");
    const auto records = records_by_output(lines);
    ASSERT_EQ(records.size(), std::size(cases));
    Tree want{{"noise.txt", "the user's own notes"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const json& r = records.at(c.output);
        EXPECT_EQ(r["status"], c.status) << r["message"];
        // The path is recorded as the input folder was given, with forward slashes, while the key
        // it was found under is the output's path relative to the output folder.
        EXPECT_EQ(r["path"], (root / "in" / c.input).generic_string());
        EXPECT_EQ(r["size"], c.bytes.size());
        if (std::string(c.status) == "ok") {
            want[c.output] = expected_output(root / "in" / c.input);
            EXPECT_EQ(r["message"], "");
        } else {
            EXPECT_NE(r["message"], "");
        }
    }
    EXPECT_EQ(tree(root / "out"), want);  // no temporary, stale or partial file, the user's kept
    EXPECT_EQ(records.at("nested/deep/c.txt")["tracks"], 3);
    // The digest is of the input's three bytes, abc: a file that fails to convert still has its
    // hash recorded.
    EXPECT_EQ(records.at("noise.txt")["sha256"],
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(records.at("exit.txt")["message"],
              "ended with exit status 3 before reporting a result");
    // The timeout is a double, yet a whole number of seconds is printed without decimals.
    EXPECT_EQ(records.at("hang.txt")["message"], "took longer than 2 s");
    EXPECT_NE(records.at("throw.txt")["message"].get<std::string>().find("thrown at byte 4"),
              std::string::npos);

    const json& totals = lines.back();
    EXPECT_EQ(totals["record"], "totals");
    // 5 ok, 3 errors, 3 crashes and 1 timeout add up to the 12 cases. The first run's file is
    // counted once, as the error it is now.
    EXPECT_EQ(totals["files"], 12);
    EXPECT_EQ(totals["ok"], 5);
    EXPECT_EQ(totals["error"], 3);
    EXPECT_EQ(totals["crashed"], 3);
    EXPECT_EQ(totals["timeout"], 1);
    EXPECT_EQ(totals["interrupted"], false);
}

// After the final line, the failed files with their reasons: the first ten
// by path whatever order the jobs finished in, then how many more failed.
TEST(BatchRun, NamesTheFirstTenFailuresAfterTheFinalLine) {
    // Each row gives the number of failing files and how many of them the list leaves out. 0
    // expects no list at all, 10 fills it exactly with no closing line, and 13 names ten and ends
    // with "and 3 more".
    const struct {
        int failures;
        int more;
    } cases[] = {{0, 0}, {3, 0}, {10, 0}, {13, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failures);
        const fs::path root = scratch("failure_list");
        // These two convert in each round, so their names must stay out of the list, and the round
        // without failures must end with status 0.
        put(root / "in", "good/a.mid", smf("a"));
        put(root / "in", "zz.mid", smf("z"));
        std::vector<std::string> want;
        for (int i = 0; i < c.failures; ++i) {
            // The number is padded to two digits so that the order of making is also the order by
            // path: unpadded, f10 would sort before f2.
            const std::string name =
                "bad/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mid";
            const std::string path = (root / "in" / name).generic_string();
            // The conversion's message names the file; the list does not say it twice.
            if (i == 1) {
                put(root / "in", name, "EXIT");
                want.push_back("  " + path +
                               ": crashed: ended with exit status 3 before reporting a result");
            } else if (i == 2) {
                put(root / "in", name, "THROW");
                want.push_back("  " + path + ": error: thrown at byte 4");
            } else {
                put(root / "in", name, "noise");
                want.push_back("  " + path + ": error: not a Standard MIDI File");
            }
        }
        // The names are in path order already, so the cut keeps f00 to f09. The min is needed
        // because resize(10) would pad a shorter list with empty strings.
        want.resize(std::min<std::size_t>(want.size(), 10));
        if (c.more) want.push_back("  and " + std::to_string(c.more) + " more");
        korvala::BatchOptions o = options_for(root / "in", root / "out");
        std::ostringstream err;
        EXPECT_EQ(korvala::run_batch(o, fake::conversion(), err), c.failures ? 1 : 0);
        std::istringstream lines(err.str());
        std::vector<std::string> after_final;
        bool final_seen = false;
        for (std::string line; std::getline(lines, line);) {
            // The line is stored before the flag is updated, so the final line itself stays out of
            // after_final and only what follows it is compared.
            if (final_seen) after_final.push_back(line);
            final_seen = final_seen || line.starts_with("korvala batch: ");
        }
        EXPECT_TRUE(final_seen) << err.str();
        EXPECT_EQ(after_final, want) << err.str();
    }
}

TEST(BatchRun, TinyTimeoutStopsAHang) {
    const fs::path root = scratch("tiny_timeout");
    put(root / "in", "hang.mid", "HANG");
    korvala::BatchOptions o = options_for(root / "in", root / "out");
    // A fraction of a second has to count as such. Rounded down to zero or ignored, it could leave
    // the hang running.
    o.timeout_seconds = 0.1;
    o.summary = root / "summary.jsonl";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(o), 1);
    // The bound is loose enough for a slow machine but below the 30 s that options_for sets, so a
    // run that fell back on that timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // With a single input the first line is that file's record and the totals follow it.
    EXPECT_EQ(summary_lines(root / "summary.jsonl").front()["status"], "timeout");
    EXPECT_EQ(tree(root / "out"), Tree{});
}

TEST(BatchRun, MemoryLimitFailsOnlyTheSwellingFile) {
    const fs::path root = scratch("memory");
    put(root / "in", "swell.mid", "SWELL");
    put(root / "in", "a.mid", smf("a"));
    korvala::BatchOptions o = options_for(root / "in", root / "out");
    // 256 << 20 is 268435456 bytes, or 256 MiB. The same limit holds for both files: the good one
    // must convert under it while the other runs into it.
    o.memory_limit_bytes = uint64_t(256) << 20;
    o.summary = root / "summary.jsonl";
    EXPECT_EQ(run(o), 1);
    const auto records = records_by_output(summary_lines(root / "summary.jsonl"));
    // An allocation that fails is an error; a sanitizer's allocator aborts instead.
    const std::string swelled = records.at("swell.txt")["status"];
    EXPECT_TRUE(swelled == "error" || swelled == "crashed") << records.at("swell.txt");
    EXPECT_EQ(records.at("a.txt")["status"], "ok");
    // The swelling file must leave neither an output nor a temporary file, while its neighbour's
    // output is whole.
    EXPECT_EQ(tree(root / "out"), (Tree{{"a.txt", expected_output(root / "in/a.mid")}}));
}

TEST(BatchRun, OutputsDoNotDependOnJobs) {
    const fs::path root = scratch("jobs");
    put_collection(root / "in", 40);
    std::vector<Tree> trees;
    // One job gives the plain sequential result, and the other two runs are held against it. Each
    // writes into a folder of its own, so none can find outputs of the one before.
    for (int jobs : {1, 3, 8}) {
        korvala::BatchOptions o = options_for(root / "in", root / ("out" + std::to_string(jobs)));
        o.jobs = jobs;
        EXPECT_EQ(run(o), 0);
        trees.push_back(tree(o.out_dir));
    }
    // The count comes first, as three empty trees would also be equal. It shows too that the 40
    // inputs got 40 different output names.
    EXPECT_EQ(trees[0].size(), 40u);
    EXPECT_EQ(trees[0], trees[1]);
    EXPECT_EQ(trees[0], trees[2]);
}

TEST(BatchRun, InputsMapToOutputs) {
    const fs::path root = scratch("inputs");
    // An output keeps the path relative to the input folder and swaps the extension, so one/x.mid
    // becomes x.txt without the one/. A file named directly gives just its own name, as loose.txt
    // does.
    put(root, "one/x.mid", smf("x"));
    put(root, "one/x.MIDI", smf("X"));  // same output name as x.mid, and sorts first
    put(root, "two/y.kar", smf("y"));
    put(root, "loose.midi", smf("loose"));
    put(root, "named.bin", smf("named"));  // taken when named, whatever its extension
    korvala::BatchOptions o = options_for(root / "one", root / "out");
    o.inputs = {root / "one", root / "two", root / "loose.midi", root / "named.bin"};
    o.summary = root / "summary.jsonl";
    // The run ends with 1 because x.mid fails: its output name is taken.
    EXPECT_EQ(run(o), 1);
    // x.txt has to come from x.MIDI: the extensions differ first at M (0x4D) and m (0x6D), and the
    // smaller byte goes first.
    const Tree want{{"loose.txt", expected_output(root / "loose.midi")},
                    {"named.txt", expected_output(root / "named.bin")},
                    {"x.txt", expected_output(root / "one/x.MIDI")},
                    {"y.txt", expected_output(root / "two/y.kar")}};
    EXPECT_EQ(tree(root / "out"), want);
    std::vector<std::string> failed;
    for (const json& r : summary_lines(root / "summary.jsonl"))
        if (r["record"] == "file" && r["status"] != "ok") failed.push_back(r["message"]);
    // Exactly one file may fail, the later of the pair. Its message names both the output and the
    // input that has it.
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0], "same output x.txt as " + (root / "one/x.MIDI").generic_string());

    o.inputs = {root / "missing"};
    // A named input that does not exist refuses the whole run with an exception. It is not
    // recorded as a failed file.
    EXPECT_THROW(run(o), korvala::UsageError);
}

TEST(BatchShards, CoverEveryFileOnce) {
    const fs::path root = scratch("shards");
    put_collection(root / "in", 45);
    // A run without shards into a folder of its own gives the result that the three shards
    // together must match.
    korvala::BatchOptions whole = options_for(root / "in", root / "whole");
    EXPECT_EQ(run(whole), 0);

    // A multiset keeps repeats, so a file taken by two shards counts 2 below. A plain set would
    // hide that.
    std::multiset<std::string> seen;
    for (int i = 1; i <= 3; ++i) {
        korvala::BatchOptions o = options_for(root / "in", root / "shared");
        // Shards are numbered from 1, so the pairs are {1, 3}, {2, 3} and {3, 3}. The runs write
        // into one folder after another, so no shard may remove what an earlier one made.
        o.shard = std::pair{i, 3};
        o.summary = root / ("shard" + std::to_string(i) + ".jsonl");
        EXPECT_EQ(run(o), 0);
        const auto records = records_by_output(summary_lines(*o.summary));
        // Each shard must get some of the 45 files. Otherwise one shard that took them all would
        // pass the checks after the loop.
        EXPECT_FALSE(records.empty()) << "shard " << i;
        for (const auto& [output, r] : records) seen.insert(output);
    }
    const Tree all = tree(root / "whole");
    // Equal sizes together with a count of 1 for each output mean that no file is missing, doubled
    // or made up.
    EXPECT_EQ(seen.size(), all.size());
    for (const auto& [output, text] : all) EXPECT_EQ(seen.count(output), 1u) << output;
    EXPECT_EQ(tree(root / "shared"), all);
}

TEST(BatchResume, SkipsWhatIsDoneAndRedoesWhatChanged) {
    const fs::path root = scratch("resume");
    put(root / "in", "a.mid", smf("a"));
    put(root / "in", "b.mid", smf("b"));
    put(root / "in", "c.mid", smf("c"));
    put(root / "in", "damaged.mid", "MThd");
    korvala::BatchOptions o = options_for(root / "in", root / "out");
    o.summary = root / "summary.jsonl";
    // The status is 1 because of damaged.mid. Nothing repairs that file, so each later run in this
    // test ends with 1 as well.
    EXPECT_EQ(run(o), 1);

    // One input changes and one output goes away, which are two separate reasons to convert again.
    // a.mid is left alone as the file that must be skipped.
    put(root / "in", "b.mid", smf("b, edited"));
    fs::remove(root / "out/c.txt");
    o.resume = true;
    EXPECT_EQ(run(o), 1);
    auto records = records_by_output(summary_lines(root / "summary.jsonl"));
    EXPECT_EQ(records.at("a.txt")["status"], "skipped");
    EXPECT_EQ(records.at("b.txt")["status"], "ok");
    EXPECT_EQ(records.at("c.txt")["status"], "ok");
    EXPECT_EQ(records.at("damaged.txt")["status"], "error");  // failures are tried again
    // The status alone would not show which bytes were converted, so the output is compared with
    // the edited input's conversion.
    EXPECT_EQ(read_file(root / "out/b.txt"), expected_output(root / "in/b.mid"));

    korvala::Conversion other = fake::conversion();
    // Only the fingerprint differs here, while inputs and outputs are all in place. An output made
    // with other options must not count as done, so even a.mid is converted again.
    other.options_fingerprint = "format=txt capo=2";
    EXPECT_EQ(run(o, other), 1);
    records = records_by_output(summary_lines(root / "summary.jsonl"));
    for (const char* out : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(records.at(out)["status"], "ok") << out;

    // Outputs rewritten with the first options again: a journal entry for a
    // file rewritten since no longer counts.
    EXPECT_EQ(run(o), 1);
    records = records_by_output(summary_lines(root / "summary.jsonl"));
    for (const char* out : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(records.at(out)["status"], "ok") << out;
}

TEST(BatchResume, FinishesAKilledRun) {
    const fs::path root = scratch("killed");
    put_collection(root / "in", 30);
    // Two jobs keep the run slow enough to be killed halfway, and the folder is shared by all
    // three runs below.
    const std::vector<std::string> common{"batch", (root / "in").string(), "-j", "2",
                                          "--no-progress"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    // An undisturbed run gives the tree that the killed and resumed run has to end up with.
    EXPECT_EQ(wait_status(start(with({"-o", (root / "whole").string()}))), 0);

    // The delay stretches the run so that the kill lands in its middle. Should it finish early all
    // the same, the check for fewer than 30 outputs says so instead of letting the test pass for
    // nothing.
    const pid_t pid = start(with({"-o", (root / "out").string(), "--delay-ms", "150"}));
    // The false makes it wait for finished outputs. Temporary files would satisfy the count too
    // early and leave the resumed run little to skip.
    ASSERT_TRUE(wait_for_files(root / "out", 5, false));
    // SIGKILL cannot be caught, so the run gets no chance to tidy up, and the resumed run has to
    // cope with whatever lies there. wait_status returns the signal as a negative number.
    kill(pid, SIGKILL);
    EXPECT_EQ(wait_status(pid), -SIGKILL);
    EXPECT_LT(outputs(root / "out").size(), 30u) << "the run ended before it was killed";

    const fs::path summary = root / "resume.jsonl";
    EXPECT_EQ(wait_status(start(with(
                  {"-o", (root / "out").string(), "--resume", "--summary", summary.string()}))),
              0);
    // tree() counts temporary files too, so this also shows that the resumed run removed those of
    // the killed one.
    EXPECT_EQ(tree(root / "out"), tree(root / "whole"));
    int skipped = 0;
    // The totals line may have no status, and value() then gives the empty string instead of
    // throwing. The comparison adds 1 for each skipped file.
    for (const json& r : summary_lines(summary)) skipped += r.value("status", "") == "skipped";
    // The bound is below the 5 outputs seen before the kill: an output may be in place without the
    // resumed run counting it as done.
    EXPECT_GE(skipped, 3);
}

TEST(BatchSignals, InterruptRemovesPartialFiles) {
    const fs::path root = scratch("interrupt");
    // Six hanging files for three jobs keep all the jobs busy until the signal comes. With a
    // timeout of 60 s the hangs cannot end by themselves first.
    for (int i = 0; i < 6; ++i) put(root / "in", "hang" + std::to_string(i) + ".mid", "HANG");
    put(root / "in", "a.mid", smf("a"));
    const fs::path summary = root / "summary.jsonl";
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        // The folder is cleared for each signal, or files of the first round would count towards
        // the three that are waited for in the second.
        fs::remove_all(root / "out");
        const pid_t pid = start({"batch", (root / "in").string(), "-o", (root / "out").string(),
                                 "-j", "3", "--timeout", "60", "--summary", summary.string()});
        ASSERT_TRUE(wait_for_files(root / "out", 3));  // the hanging children's temporary files
        kill(pid, sig);
        // The run must catch the signal and exit with its own status. Dying of the signal would
        // give a negative number here.
        EXPECT_EQ(wait_status(pid), korvala::kInterruptedStatus);
        Tree left = tree(root / "out");
        // a.mid may or may not be done when the signal arrives, so an empty folder and a whole
        // a.txt are both right. A partial or temporary file is not.
        if (!left.empty()) {
            EXPECT_EQ(left, (Tree{{"a.txt", expected_output(root / "in/a.mid")}}));
        }
        // The summary has to be closed properly as well: its last line is the totals record,
        // marked as interrupted.
        const json closing = summary_lines(summary).back();
        EXPECT_EQ(closing["record"], "totals");
        EXPECT_EQ(closing["interrupted"], true);
    }
}

TEST(BatchWorkers, AKilledWorkerTakesOnlyItsFile) {
    // With one job the dead worker was the only one, so the files behind it convert only if the
    // run finds a replacement. With three jobs the others are at work meanwhile and must not be
    // disturbed.
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        const fs::path root = scratch("killed_worker" + std::to_string(jobs));
        put_collection(root / "in", 12);
        korvala::BatchOptions o = options_for(root / "in", root / "out");
        o.jobs = jobs;
        put(root / "in", "set0/kill.mid", smf("good the first time"));
        EXPECT_EQ(run(o), 0);  // so a batch made set0/kill.txt: stale once the file fails
        put(root / "in", "set0/kill.mid", "KILLWORKER");
        o.summary = root / "summary.jsonl";
        EXPECT_EQ(run(o), 1);

        const auto records = records_by_output(summary_lines(root / "summary.jsonl"));
        // 12 files of the collection and kill.mid make 13: the death of a worker may neither lose
        // a record nor add one.
        ASSERT_EQ(records.size(), 13u);
        const json& killed = records.at("set0/kill.txt");
        EXPECT_EQ(killed["status"], "crashed");
        EXPECT_EQ(killed["message"], "its worker was killed by signal 9 (Killed)");
        // KILLWORKER is 10 bytes long. The size is on record although the worker died over the
        // file.
        EXPECT_EQ(killed["size"], 10);
        Tree want;
        for (const auto& [output, r] : records) {
            // kill.txt is left out of the wanted tree, so the output of the first run has to be
            // gone.
            if (output == "set0/kill.txt") continue;
            EXPECT_EQ(r["status"], "ok") << output;  // the file queued behind it too
            // The recorded path serves as the input, so this also checks that each record pairs an
            // output with the file it was made from.
            want[output] = expected_output(r["path"].get<std::string>());
        }
        EXPECT_EQ(tree(root / "out"), want);  // no temporary file, no stale output
    }
}

TEST(BatchWorkers, RecordsDoNotDependOnJobs) {
    const fs::path root = scratch("records_jobs");
    put_collection(root / "in", 30);
    // A crash and a plain error are among the good files, so statuses and messages of failures are
    // compared between the runs as well.
    put(root / "in", "set1/segv.mid", "SEGV");
    put(root / "in", "set2/noise.mid", "abc");
    std::vector<std::map<std::string, json>> runs;
    for (int jobs : {1, 4, 9}) {
        korvala::BatchOptions o = options_for(root / "in", root / ("out" + std::to_string(jobs)));
        o.jobs = jobs;
        o.summary = root / ("summary" + std::to_string(jobs) + ".jsonl");
        EXPECT_EQ(run(o), 1);
        auto records = records_by_output(summary_lines(*o.summary));
        for (auto& [output, r] : records) {
            // The time taken differs from run to run, so it is removed before the comparison.
            // Every other field must be the same for any number of jobs.
            r.erase("milliseconds");
            r["path"] = fs::path(r["path"].get<std::string>())
                            .lexically_relative(root / "in")
                            .generic_string();
        }
        runs.push_back(std::move(records));
    }
    // 30 files of the collection, one crash and one error make 32 records. Maps are compared, so
    // the order of the lines in the summary does not matter.
    EXPECT_EQ(runs[0].size(), 32u);
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(runs[0], runs[2]);
}

// Names whose order as paths differs from the order of the names alone: '.'
// and '-' sort before '/', so a.mid and a.b.mid come before the files in a/.
TEST(BatchWalk, TakesFilesInPathOrder) {
    const fs::path root = scratch("walk_order");
    const std::vector<std::string> names{"a-b.mid", "a.b.mid",  "a.mid", "a/b.mid", "a/c/d.mid",
                                         "a0.mid",  "a0/x.kar", "b.MID", "b/a.mid"};
    for (const std::string& n : names) put(root / "in", n, smf(n));
    // A file with another extension inside a folder must not turn up in the walk, and so it is not
    // in names either.
    put(root / "in", "a/skip.txt", "not MIDI");
    korvala::Walk walk({root / "in"}, ".txt");
    std::vector<std::string> seen;
    while (auto f = walk.next()) seen.push_back(f->relative);
    std::vector<std::string> sorted = names;
    // Sorting whole paths as strings gives the wanted order by bytes: '-' is 0x2D, '.' 0x2E, '/'
    // 0x2F and '0' 0x30. A walk that sorted each folder by bare names would enter a/ before it
    // reached a-b.mid.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(seen, sorted);
}

// Inputs that share an output need not come together: a.MIDI, then a.Sub/,
// then a.mid; and rock/b.MID, rock/b.c.mid, rock/b.mid across two arguments.
TEST(BatchWalk, FindsSameOutputsFarApart) {
    const fs::path root = scratch("claims");
    put(root / "one", "a.MIDI", smf("first"));
    for (int i = 0; i < 5; ++i)
        put(root / "one", "a.Sub/song" + std::to_string(i) + ".mid", smf("between"));
    put(root / "one", "a.mid", smf("same output as a.MIDI"));
    put(root / "two", "rock/b.MID", smf("b"));
    put(root / "one", "rock/b.c.mid", smf("between"));
    put(root / "one", "rock/b.mid", smf("same output as b.MID"));
    put(root / "two", "rock/b.mid", smf("same output, second argument"));
    korvala::BatchOptions o = options_for(root / "one", root / "out");
    o.inputs = {root / "one", root / "two"};
    o.summary = root / "summary.jsonl";
    EXPECT_EQ(run(o), 1);
    // The losers share their output name with the winner, so a map by output would mix them up.
    // The path is what tells them apart.
    std::map<std::string, std::string> failed;  // path, message
    for (const json& r : summary_lines(*o.summary))
        if (r["record"] == "file" && r["status"] != "ok") failed[r["path"]] = r["message"];
    const std::string a = "same output a.txt as " + (root / "one/a.MIDI").generic_string();
    // The winner comes from the second argument: rock/b.MID sorts before rock/b.mid, and the order
    // of paths inside the inputs counts before the order of the arguments.
    const std::string b = "same output rock/b.txt as " + (root / "two/rock/b.MID").generic_string();
    EXPECT_EQ(failed, (std::map<std::string, std::string>{
                          {(root / "one/a.mid").generic_string(), a},
                          {(root / "one/rock/b.mid").generic_string(), b},
                          {(root / "two/rock/b.mid").generic_string(), b}}));
    EXPECT_EQ(read_file(root / "out/a.txt"), expected_output(root / "one/a.MIDI"));
    EXPECT_EQ(read_file(root / "out/rock/b.txt"), expected_output(root / "two/rock/b.MID"));
    // Of the 11 inputs 3 fail for a name already taken, which leaves 8 outputs.
    EXPECT_EQ(tree(root / "out").size(), 8u);
}

TEST(BatchShards, SweepOnlyTheirOwnLeftovers) {
    const fs::path root = scratch("shard_leftovers");
    put_collection(root / "in", 20);
    // A walk over the same inputs gives the output names that the batch will use, and in_shard
    // tells which shard each belongs to. The leftovers are thus planted where a real run would
    // have put them.
    korvala::Walk walk({root / "in"}, ".txt");
    std::map<bool, std::string> leftover;  // in shard 1 of 2, the temporary file's path
    while (auto f = walk.next()) {
        const bool mine = korvala::in_shard(*f, {1, 2});
        // One leftover for each side is enough, so later files of the same shard are passed over.
        if (leftover.count(mine)) continue;
        const fs::path out = fs::path(f->output);
        // The name is a dot, the output's file name, the temporary mark and a number, beside the
        // output itself: x.txt would give .x.txt.korvala-tmp-99.
        leftover[mine] = (out.parent_path() / ("." + out.filename().string() + ".korvala-tmp-99"))
                             .generic_string();
        put(root / "out", leftover[mine], "partial");
    }
    // Both sides need a leftover, or one of the two checks at the end would have nothing to look
    // at.
    ASSERT_EQ(leftover.size(), 2u);
    korvala::BatchOptions o = options_for(root / "in", root / "out");
    o.shard = std::pair{1, 2};
    EXPECT_EQ(run(o), 0);
    // The run owns this shard, so it may take the file for a leftover of its own and remove it.
    EXPECT_FALSE(fs::exists(root / "out" / leftover[true]));
    EXPECT_EQ(read_file(root / "out" / leftover[false]),
              "partial");  // another shard's, maybe running
}

namespace {

// What a path is, without following a link: a file's bytes, a link's
// target, a folder's names; so a test sees whether anything was replaced.
std::string what_is(const fs::path& p) {
    std::error_code ec;
    // symlink_status looks at the link itself. Plain status would follow it, and a link replaced
    // by a copy of its target would go unnoticed.
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st)) return "missing";
    if (fs::is_symlink(st)) return "link to " + fs::read_symlink(p).string();
    // FIFOs have to be sorted out before the read at the end, since opening one for reading waits
    // until somebody writes.
    if (fs::is_fifo(st)) return "fifo";
    if (fs::is_directory(st)) {
        // directory_iterator gives names in no particular order, so a set sorts them and the text
        // can be compared before and after.
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(p)) names.insert(e.path().filename().string());
        std::string listing = "folder:";
        for (const std::string& n : names) listing += " " + n;
        return listing;
    }
    return "file: " + read_file(p);
}

// The pointer leads into lines, so it is good only while that vector lives unchanged. No match
// gives nullptr, which the callers check for before they use it.
const json* record_of(const std::vector<json>& lines, const fs::path& input) {
    for (const json& j : lines)
        if (j["record"] == "file" && j["path"] == input.generic_string()) return &j;
    return nullptr;
}

}  // namespace

// Each a way a batch once wrote over, deleted or wrote through something not
// its own: the input, the user's files beside it, links planted in OUTDIR,
// FIFOs and devices. Whatever the batch makes of the file, those stay.
TEST(BatchSafety, LeavesWhatIsNotItsOwn) {
    using Setup = std::function<void(const fs::path& root, korvala::BatchOptions&)>;
    // The target of the planted links. Its bytes are compared before and after, so a write through
    // a link shows up.
    const auto victim = [](const fs::path& root) { put(root, "victim", "the victim's bytes"); };
    const auto link = [](const fs::path& target, const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::create_symlink(target, at);
    };
    // mkfifo does not make parent folders, so they come first. The ASSERT leaves only this lambda,
    // not the test around it.
    const auto fifo = [](const fs::path& at) {
        fs::create_directories(at.parent_path());
        ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
    };
    const struct {
        const char* name;
        Setup setup;
        const char* input;  // the file whose record to look at, under root
        const char* status;
        const char* message;            // a part of its message
        std::vector<std::string> kept;  // under root
    } cases[] = {
        {"output is its input",
         [](const fs::path& r, auto& o) {
             // A file named directly is taken whatever its extension. With the input's own folder
             // as the output folder, in/song.txt would be written to in/song.txt.
             put(r, "in/song.txt", smf("song"));
             o.inputs = {r / "in/song.txt"};
             o.out_dir = r / "in";
         },
         "in/song.txt",
         "error",
         "is the input itself",
         {"in/song.txt"}},
        {"output of a file that fails is its input",
         [](const fs::path& r, auto& o) {
             // The same clash for a file that cannot be converted. Here the danger is not the
             // writing but the removal of a failed file's old output, which would delete the
             // input.
             put(r, "in/notes.txt", "{\"not\": \"MIDI\"}");
             o.inputs = {r / "in/notes.txt"};
             o.out_dir = r / "in";
         },
         "in/notes.txt",
         "error",
         "is the input itself",
         {"in/notes.txt"}},
        {"the user's file at a damaged input's output",
         [](const fs::path& r, auto& o) {
             // The damaged song.mid would have had in/song.txt as its output. A file there that no
             // batch made must survive the failure.
             put(r, "in/song.mid", "MThd");
             put(r, "in/song.txt", "my own notes");
             o.out_dir = r / "in";
         },
         "in/song.mid",
         "error",
         "header cut short",
         {"in/song.txt"}},
        {"a file named directly is another's output",
         [](const fs::path& r, auto& o) {
             // a.mid would be written to in/a.txt, which is the second input. It has to be refused
             // whichever of the two is converted first.
             put(r, "in/a.mid", smf("a"));
             put(r, "in/a.txt", smf("named"));
             o.inputs = {r / "in/a.mid", r / "in/a.txt"};
             o.out_dir = r / "in";
         },
         "in/a.mid",
         "error",
         "is the input",
         {"in/a.txt", "in/a.mid"}},
        {"a link planted at an output",
         [&](const fs::path& r, auto&) {
             victim(r);
             put(r, "in/a.mid", smf("a"));
             // Both the victim and the link are checked afterwards: the run may not write through
             // the link, nor put a file in its place.
             link(r / "victim", r / "out/a.txt");
         },
         "in/a.mid",
         "error",
         "is a symbolic link",
         {"victim", "out/a.txt"}},
        {"a hard link to another input at an output",
         [&](const fs::path& r, auto&) {
             put(r, "in/a.mid", smf("a"));
             put(r, "in/b.mid", smf("b"));
             fs::create_directories(r / "out");
             // The output name and in/b.mid are one file under two names, so opening the output to
             // write would destroy the other input.
             fs::create_hard_link(r / "in/b.mid", r / "out/a.txt");
         },
         "in/a.mid",
         "error",
         "has another hard link, and no batch made it",
         {"in/b.mid", "out/a.txt"}},
        {"a backup's hard link to an output a batch made",
         [&](const fs::path& r, auto& o) {
             // This run makes out/a.txt, so the second name given to it below belongs to a batch's
             // own output. The next run must replace the output by a new file: writing into the
             // old one would change the backup's bytes too.
             put(r, "in/a.mid", smf("old a"));
             EXPECT_EQ(run(o), 0);
             fs::create_directories(r / "backup");
             fs::create_hard_link(r / "out/a.txt", r / "backup/a.txt");
             put(r, "in/a.mid", smf("a"));
         },
         "in/a.mid",
         "ok",
         "",
         {"backup/a.txt"}},
        {"a link planted at the journal",
         [&](const fs::path& r, auto&) {
             victim(r);
             put(r, "in/a.mid", smf("a"));
             // The journal's name is taken by a link. The run must still convert the file and must
             // not append its lines to the victim.
             link(r / "victim", r / "out/.korvala-batch");
         },
         "in/a.mid",
         "ok",
         "",
         {"victim"}},
        {"a link planted at the journal, resumed",
         [&](const fs::path& r, auto& o) {
             victim(r);
             put(r, "in/a.mid", smf("a"));
             link(r / "victim", r / "out/.korvala-batch");
             // Resuming also reads the journal, so the link is met on that way too. The victim's
             // bytes are no journal entries, and a.mid has to be converted.
             o.resume = true;
         },
         "in/a.mid",
         "ok",
         "",
         {"victim"}},
        {"a journal that links to a FIFO, resumed",
         [&](const fs::path& r, auto& o) {
             // Opening this pipe would wait for a partner that never comes. The time limit in the
             // loop below turns such a wait into a failure.
             fifo(r / "pipe");
             put(r, "in/a.mid", smf("a"));
             link(r / "pipe", r / "out/.korvala-batch");
             o.resume = true;
         },
         "in/a.mid",
         "ok",
         "",
         {"pipe"}},
        {"links planted at temporary names of the old, guessable kind",
         [&](const fs::path& r, auto&) {
             victim(r);
             put(r, "in/a.mid", smf("a"));
             // Steps of 997 from 1 to below 40000 give 41 links, from ...-1 to ...-39881: a sample
             // of process numbers and not all of them.
             for (int pid = 1; pid < 40000; pid += 997)
                 link(r / "victim", r / ("out/.a.txt.korvala-tmp-" + std::to_string(pid)));
         },
         "in/a.mid",
         "ok",
         "",
         {"victim"}},
        {"a link planted as an output folder",
         [&](const fs::path& r, auto&) {
             fs::create_directories(r / "elsewhere");
             put(r, "in/sub/a.mid", smf("a"));
             // The output would be out/sub/a.txt and so land in elsewhere. That folder's listing
             // must stay empty, and the link must remain a link.
             link(r / "elsewhere", r / "out/sub");
         },
         "in/sub/a.mid",
         "error",
         "a link or not a folder",
         {"elsewhere", "out/sub"}},
        {"a FIFO at an output",
         [&](const fs::path& r, auto&) {
             put(r, "in/a.mid", smf("a"));
             // The output name is taken by a pipe, and opening it for writing would block without
             // a reader. The pipe has to stay as it is.
             fifo(r / "out/a.txt");
         },
         "in/a.mid",
         "error",
         "is a FIFO",
         {"out/a.txt"}},
        {"a FIFO named as an input",
         [&](const fs::path& r, auto& o) {
             // Named directly, the pipe is still recorded, as skipped and with the reason, so the
             // user learns why there is no output.
             fifo(r / "pipe.mid");
             o.inputs = {r / "pipe.mid"};
         },
         "pipe.mid",
         "skipped",
         "not a regular file: a FIFO",
         {"pipe.mid"}},
        {"a FIFO among the files of a folder",
         [&](const fs::path& r, auto&) {
             put(r, "in/a.mid", smf("a"));
             // The extension fits, so the walk comes across it. It gets a record like any file,
             // and reading it would block.
             fifo(r / "in/pipe.mid");
         },
         "in/pipe.mid",
         "skipped",
         "not a regular file: a FIFO",
         {"in/pipe.mid"}},
        {"a link to a folder among the files",
         [&](const fs::path& r, auto&) {
             // The link has a fitting extension but leads to a folder. It is judged by what it
             // leads to, as the message says "a folder" and not "a link".
             fs::create_directories(r / "elsewhere");
             put(r, "in/a.mid", smf("a"));
             link(r / "elsewhere", r / "in/folder.mid");
         },
         "in/folder.mid",
         "skipped",
         "not a regular file: a folder",
         {"elsewhere"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = scratch("safety");
        korvala::BatchOptions o = options_for(root / "in", root / "out");
        // The timeout is set above the 4 s that the run may take further down. A conversion that
        // blocks on a pipe until it is stopped therefore fails the case instead of passing as
        // slow.
        o.timeout_seconds = 5;
        c.setup(root, o);
        // Set after the setup, so a batch that runs inside a setup writes no summary that could be
        // mistaken for this one.
        o.summary = root / "summary.jsonl";
        std::map<std::string, std::string> before;
        // The state is taken after the setup and before the run, since a setup may change files
        // that its own first batch had made.
        for (const std::string& k : c.kept) before[k] = what_is(root / k);

        const auto start = std::chrono::steady_clock::now();
        // The status is not checked, as it differs between the cases. The record of the file says
        // what happened.
        run(o);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        const std::vector<json> lines = summary_lines(root / "summary.jsonl");
        const json* r = record_of(lines, root / c.input);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((*r)["status"], c.status) << *r;
        // An empty expected message is found in any text, so the ok cases check nothing here.
        EXPECT_NE((*r)["message"].get<std::string>().find(c.message), std::string::npos) << *r;
        for (const std::string& k : c.kept) EXPECT_EQ(what_is(root / k), before[k]) << k;
        EXPECT_EQ(lines.back()["record"], "totals");
        if (std::string(c.status) == "ok") {
            // what_is does not follow links, so the "file: " in front also shows that the output
            // is a regular file of its own.
            EXPECT_EQ(what_is(root / "out/a.txt"), "file: " + expected_output(root / c.input));
        }
    }
}

// Also /dev/null and the like named directly: skipped at once, never read.
TEST(BatchSafety, SkipsDevicesNamedDirectly) {
    const fs::path root = scratch("devices");
    korvala::BatchOptions o = options_for("/dev/null", root / "out");
    // Reading /dev/zero would never come to an end, so it must be recognised by its kind before
    // any byte is read.
    o.inputs = {"/dev/null", "/dev/zero"};
    o.summary = root / "summary.jsonl";
    // A skipped file is not a failed one: the status stays 0.
    EXPECT_EQ(run(o), 0);
    const std::vector<json> lines = summary_lines(*o.summary);
    for (const char* device : {"/dev/null", "/dev/zero"}) {
        const json* r = record_of(lines, device);
        ASSERT_NE(r, nullptr) << device;
        EXPECT_EQ((*r)["status"], "skipped");
        EXPECT_EQ((*r)["message"], "not a regular file: a character device");
    }
}

// Opening the summary truncates it: one that is an input, or a link to one,
// is refused before anything is opened or made.
TEST(BatchSafety, RefusesASummaryThatIsAnInput) {
    const struct {
        const char* name;
        std::function<fs::path(const fs::path& root)> summary;
    } cases[] = {
        {"the input itself", [](const fs::path& r) { return r / "in/reel.mid"; }},
        {"a symbolic link to it",
         [](const fs::path& r) {
             fs::create_symlink(r / "in/reel.mid", r / "s.jsonl");
             return r / "s.jsonl";
         }},
        {"a hard link to it",
         [](const fs::path& r) {
             fs::create_hard_link(r / "in/reel.mid", r / "s.jsonl");
             return r / "s.jsonl";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = scratch("summary_input");
        put(root, "in/reel.mid", smf("reel"));
        korvala::BatchOptions o = options_for(root / "in", root / "out");
        // This has to come after the input is written, since a hard link needs an existing target.
        o.summary = c.summary(root);
        EXPECT_THROW(run(o), korvala::UsageError);
        EXPECT_EQ(read_file(root / "in/reel.mid"), smf("reel"));
        // Not even the output folder may exist: the refusal comes before the run has made
        // anything.
        EXPECT_FALSE(fs::exists(root / "out"));
    }
}

// File names are bytes: one that is not UTF-8 is converted, recorded with
// U+FFFD in its text and its bytes in hex, and resumed.
TEST(BatchNames, NamesThatAreNotUtf8) {
    const fs::path root = scratch("not_utf8");
    // Neither string is valid UTF-8: 0xE9 opens a sequence with nothing after it, and 0xE2 0x82
    // lacks its third byte.
    const std::string latin1 = "caf\xe9", cut = "\xe2\x82";  // Latin-1 é; a character cut short
    put(root / "in", latin1 + ".mid", smf("latin-1"));
    put(root / "in", "sub" + cut + "/x.mid", smf("cut"));
    put(root / "in", "plain.mid", smf("plain"));
    korvala::BatchOptions o = options_for(root / "in", root / "out");
    o.summary = root / "summary.jsonl";
    EXPECT_EQ(run(o), 0);
    // The output's name on disk has the original bytes. Only its text in the summary is changed.
    EXPECT_EQ(read_file(root / "out" / (latin1 + ".txt")),
              expected_output(root / "in" / (latin1 + ".mid")));
    EXPECT_EQ(read_file(root / "out" / ("sub" + cut) / "x.txt"),
              expected_output(root / "in" / ("sub" + cut) / "x.mid"));

    // Each invalid byte becomes one U+FFFD (EF BF BD), so the cut character gives two. The hex
    // covers the whole relative output path: caf is 63 61 66, then e9, and .txt is 2e 74 78 74. A
    // name that is valid UTF-8 gets no hex.
    const struct {
        std::string output, text, hex;
    } names[] = {
        {latin1 + ".txt", "caf\xef\xbf\xbd.txt", "636166e92e747874"},
        {"sub" + cut + "/x.txt", "sub\xef\xbf\xbd\xef\xbf\xbd/x.txt", "737562e2822f782e747874"},
        {"plain.txt", "plain.txt", ""},
    };
    std::vector<json> lines = summary_lines(*o.summary);
    for (const auto& n : names) {
        SCOPED_TRACE(n.text);
        // The records are found by the changed text, which is all that the output field holds.
        // value() covers the totals line, which may lack the field.
        auto r = std::find_if(lines.begin(), lines.end(),
                              [&](const json& j) { return j.value("output", "") == n.text; });
        ASSERT_NE(r, lines.end());
        EXPECT_EQ(r->value("output_hex", ""), n.hex);
        // The input's path has the same invalid bytes as its output, so both hex fields are there
        // or neither is.
        EXPECT_EQ(r->contains("path_hex"), !n.hex.empty());
    }

    o.resume = true;
    EXPECT_EQ(run(o), 0);
    lines = summary_lines(*o.summary);
    for (const json& j : lines)
        if (j["record"] == "file") {
            // Skipping all three means that the names came back from the journal byte for byte. A
            // name stored only as its changed text would match no file.
            EXPECT_EQ(j["status"], "skipped") << j;
        }
}

// A folder removed while the run walks the tree is reported and the run
// goes on: -j 1 takes in/a/1.mid and a/2.mid first, and opens in/z only
// after a/1.mid, which removes it, is done.
TEST(BatchTrouble, AFolderGoneMidRunIsReported) {
    const fs::path root = scratch("folder_gone");
    // The contents tell the fake conversion which folder to remove. The path is absolute, so it
    // does not depend on where the worker runs.
    put(root / "in", "a/1.mid", "RMDIR " + (root / "in/z").string());
    put(root / "in", "a/2.mid", smf("2"));
    put(root / "in", "a/3.mid", smf("3"));
    put(root / "in", "z/x.mid", smf("x"));
    put(root / "in", "zz.mid", smf("after"));
    korvala::BatchOptions o = options_for(root / "in", root / "out");
    // One job makes the order certain. With more, in/z might be opened before a/1.mid has removed
    // it.
    o.jobs = 1;
    o.summary = root / "summary.jsonl";
    std::ostringstream err;
    EXPECT_EQ(korvala::run_batch(o, fake::conversion(), err), 1);
    const std::vector<json> lines = summary_lines(*o.summary);
    std::map<std::string, std::string> seen;  // path under in, status
    for (const json& j : lines)
        if (j["record"] != "totals")
            seen[fs::path(j["path"].get<std::string>())
                     .lexically_relative(root / "in")
                     .generic_string()] =
                j["record"].get<std::string>() + " " + j["status"].get<std::string>();
    // x.mid has no record, since the walk could not get as far as seeing it. The folder z stands
    // in its place, and zz.mid shows that the walk went on behind it.
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"a/1.mid", "file error"},
                                                        {"a/2.mid", "file ok"},
                                                        {"a/3.mid", "file ok"},
                                                        {"z", "folder error"},
                                                        {"zz.mid", "file ok"}}));
    EXPECT_EQ(lines.back()["record"], "totals");
    EXPECT_EQ(lines.back()["unread_folders"], 1);
    EXPECT_NE(err.str().find("1 folder could not be read"), std::string::npos) << err.str();
}

// A summary that cannot be written costs its records, not the run: every
// output is made, and the status and a last line say what was lost.
TEST(BatchTrouble, ASummaryThatCannotBeWritten) {
    const fs::path root = scratch("summary_full");
    put_collection(root / "in", 6);
    korvala::BatchOptions o = options_for(root / "in", root / "out");
    // On Linux every write to this device fails for lack of space, although opening it succeeds.
    // The failure therefore comes only while the run is going.
    o.summary = "/dev/full";
    std::ostringstream err;
    // All six files convert, so the 1 can come only from the lost summary.
    EXPECT_EQ(korvala::run_batch(o, fake::conversion(), err), 1);
    EXPECT_EQ(tree(root / "out").size(), 6u);
    EXPECT_NE(err.str().find("cannot write /dev/full: No space left on device"), std::string::npos)
        << err.str();
}

namespace {

// Runs the fake batch under a resource limit; what it writes to stdout comes back.
std::pair<int, std::string> run_limited(const std::vector<std::string>& args, int resource,
                                        rlimit limit) {
    int ends[2];
    if (pipe(ends) != 0) return {-1, ""};
    std::vector<std::string> words{FAKE_KORVALA};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        signal(SIGXFSZ, SIG_IGN);  // a write past a file size limit fails with EFBIG instead
        // The limit and the ignored signal both outlast execv, so they hold for the program that
        // is started. Setting them in the child leaves the test process as it was.
        setrlimit(resource, &limit);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent has to give up its copy of the writing end, or read would never see the end of
    // the data after the child has gone.
    close(ends[1]);
    std::string out;
    char chunk[4096];
    // Reading goes on to the end before anyone waits for the child. The other way round, a child
    // with more output than the pipe holds would block, and both would wait for ever.
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) out.append(chunk, size_t(n));
    close(ends[0]);
    return {wait_status(pid), out};
}

}  // namespace

// Journal lines that cannot be written are reported for their files, the
// run goes on, and a later --resume redoes just those.
TEST(BatchTrouble, AJournalThatCannotGrow) {
    const fs::path root = scratch("journal_full");
    put_collection(root / "in", 12);
    const std::vector<std::string> args{"batch",
                                        (root / "in").string(),
                                        "-o",
                                        (root / "out").string(),
                                        "-j",
                                        "1",
                                        "--no-progress",
                                        "--summary",
                                        "/dev/stdout"};
    // Writes limited to 1000 bytes a file: a full disk for the journal, whose
    // lines add up, while each output stays under it.
    const auto [status, summary] = run_limited(args, RLIMIT_FSIZE, {1000, 1000});
    // Every file converts, and still the status is 1, because the journal is incomplete.
    EXPECT_EQ(status, 1);
    std::vector<json> lines;
    std::istringstream in(summary);
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    // 12 files and the totals make 13 lines. The summary goes through a pipe, to which the limit
    // on file sizes does not apply.
    ASSERT_EQ(lines.size(), 13u);
    int unjournaled = 0;
    for (const json& j : lines) {
        if (j["record"] != "file") continue;
        EXPECT_EQ(j["status"], "ok") << j;
        // The status stays ok and the message alone carries the loss, so it is counted by how it
        // begins.
        unjournaled += j["message"].get<std::string>().starts_with("not in the resume journal");
    }
    // Both bounds are needed: some lines must have fitted and some not, or the resumed run would
    // have nothing to tell apart.
    EXPECT_GT(unjournaled, 0);
    EXPECT_LT(unjournaled, 12);
    EXPECT_EQ(lines.back()["record"], "totals");
    EXPECT_EQ(tree(root / "out").size(), 12u);

    korvala::BatchOptions o = options_for(root / "in", root / "out");
    o.resume = true;
    o.summary = root / "resume.jsonl";
    EXPECT_EQ(run(o), 0);
    int converted = 0;
    for (const json& j : summary_lines(*o.summary)) converted += j.value("status", "") == "ok";
    // The resumed run, now without the limit, converts as many files as were reported missing from
    // the journal and skips the rest.
    EXPECT_EQ(converted, unjournaled);
}

// The number of a limit past what the address space holds must not wrap
// round to a small one, which failed every file as out of memory. The
// conversion takes 64 MiB, as a real one of a large file does.
TEST(BatchRun, HugeMemoryLimitsAreNoLimit) {
    korvala::Conversion hungry = fake::conversion();
    hungry.convert = [](const fs::path& in, std::ostream& out) {
        std::vector<char> room(size_t(64) << 20, 'x');
        // The volatile read makes use of the buffer, so the compiler cannot leave the allocation
        // out and let the test pass without it.
        const volatile char touched = room[room.size() / 2];
        if (touched != 'x') return korvala::FileResult{Status::Error, "lost its room"};
        return fake::conversion().convert(in, out);
    };
    // UINT64_MAX - 4095 is 2^64 - 4096, a multiple of 4096 that rounding down to such a multiple
    // leaves as it is. 1 << 63 is one more than an int64_t can hold.
    for (uint64_t limit : {UINT64_MAX, UINT64_MAX - 4095, uint64_t(1) << 63}) {
        SCOPED_TRACE(limit);
        const fs::path root = scratch("huge_limit");
        put(root / "in", "a.mid", smf("a"));
        korvala::BatchOptions o = options_for(root / "in", root / "out");
        o.memory_limit_bytes = limit;
        // A status of 0 means that the 64 MiB could be had, so the limit was not turned into a
        // small one on the way.
        EXPECT_EQ(run(o, hungry), 0);
        EXPECT_EQ(read_file(root / "out/a.txt"), expected_output(root / "in/a.mid"));
    }
}

// A second run into a folder another run is writing would sweep its
// temporary files as leftovers: it is refused, and the first goes on.
TEST(BatchShards, OneRunAtATimeIntoAFolder) {
    const fs::path root = scratch("two_runs");
    put(root / "in", "hang.mid", "HANG");
    put(root / "other", "a.mid", smf("a"));
    const pid_t first = start({"batch", (root / "in").string(), "-o", (root / "out").string(),
                               "--timeout", "60", "--no-progress"});
    Tree in_flight;  // the hanging file's temporary file
    // Waits up to about 30 s for the first run's temporary file. The folder has to be looked for
    // first, since tree() throws when it is missing.
    for (int i = 0; i < 3000 && in_flight.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fs::exists(root / "out")) in_flight = tree(root / "out");
    }
    ASSERT_EQ(in_flight.size(), 1u);
    // The one file must be a temporary one. A finished output would mean that the first run was no
    // longer busy with it.
    ASSERT_NE(in_flight.begin()->first.find(korvala::kTempMark), std::string::npos);
    // The second run is tried whole and as a shard. A shard also has to be refused here, since the
    // first run covers the whole folder.
    const struct {
        std::optional<std::pair<int, int>> shard;
    } seconds[] = {{std::nullopt}, {std::pair{1, 2}}};
    for (const auto& s : seconds) {
        korvala::BatchOptions o = options_for(root / "other", root / "out");
        o.shard = s.shard;
        try {
            run(o);
            // Reached only if the run returns instead of throwing.
            ADD_FAILURE() << "a second run went ahead";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("is in use by another korvala batch"),
                      std::string::npos)
                << e.what();
        }
        // The refused run may not have touched anything: the temporary file is still there with
        // the same contents, and a.txt was not made.
        EXPECT_EQ(tree(root / "out"), in_flight);
    }
    // The first run is still alive to take the signal. Its usual status for an interruption shows
    // that the second one did it no harm.
    kill(first, SIGTERM);
    EXPECT_EQ(wait_status(first), korvala::kInterruptedStatus);
}

// Standard error on a pipe whose reader is gone (`korvala batch ... 2>&1 |
// head -1`): the progress lines fail to be written, the run goes on to the end.
TEST(BatchTrouble, AClosedPipeOnStandardError) {
    const fs::path root = scratch("closed_stderr");
    put_collection(root / "in", 8);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);  // no reader, before anything is written
    std::vector<std::string> words{FAKE_KORVALA,
                                   "batch",
                                   (root / "in").string(),
                                   "-o",
                                   (root / "out").string(),
                                   "-j",
                                   "2",
                                   "--progress",
                                   "--delay-ms",
                                   "50",
                                   "--summary",
                                   (root / "summary.jsonl").string()};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's standard error becomes the pipe without a reader. The first write to it
        // raises SIGPIPE, which by default ends a process.
        dup2(ends[1], 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    // A run killed by SIGPIPE would give a negative number here. The 0 also says that lost
    // progress lines do not count as a failure, unlike a lost summary.
    EXPECT_EQ(wait_status(pid), 0);
    EXPECT_EQ(tree(root / "out").size(), 8u);
    EXPECT_EQ(summary_lines(root / "summary.jsonl").back()["record"], "totals");
}

// -j takes descriptors: a soft limit too low for it is raised, a hard one
// too low refuses the run before anything is made.
TEST(BatchTrouble, JobsWithinTheDescriptorLimit) {
    const fs::path root = scratch("descriptors");
    put_collection(root / "in", 40);
    const std::vector<std::string> args{"batch",
                                        (root / "in").string(),
                                        "-o",
                                        (root / "out").string(),
                                        "-j",
                                        "40",
                                        "--no-progress",
                                        "--summary",
                                        "/dev/stdout"};
    // The pair is the soft and the hard limit. 64 descriptors are too few for 40 jobs, but the
    // hard limit leaves room, so the run can raise the soft one itself.
    const auto [raised, summary] = run_limited(args, RLIMIT_NOFILE, {64, RLIM_INFINITY});
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(tree(root / "out").size(), 40u);

    // The first run's folder has to go, or the check at the end would find it and say nothing
    // about the second run.
    fs::remove_all(root / "out");
    // With the hard limit at 64 as well, the soft one cannot be raised. The run refuses at the
    // start and does not quietly go on with fewer jobs.
    const auto [refused, none] = run_limited(args, RLIMIT_NOFILE, {64, 64});
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(fs::exists(root / "out"));
}
