// The batch's own command-line options, on a CLI11 app of the caller's or
// picked out of a mixed argument list.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <type_traits>

#include "batch.h"

namespace korvala {
namespace {

// "512M", "2G", "2GiB", "1048576": binary multiples; "0" or "none" for no limit.
std::optional<uint64_t> parse_size(const std::string& text) {
    // "none" and a plain 0 both give 0, which callers read as no limit; nullopt is kept for text
    // that is not a size.
    if (text == "none") return 0;
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An unsigned from_chars takes no sign and no leading blank, so "-1" and " 5" stop here, as
    // does a number too large for 64 bits.
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    std::string unit(end, std::to_address(text.end()));
    for (char& c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
    // With the letters in upper case, "GIB" loses two and "GB" loses one, so 2G, 2GB and 2GiB are
    // the same size. A lone "B" stays and is refused below.
    if (unit.ends_with("IB"))
        unit.resize(unit.size() - 2);
    else if (unit.size() > 1 && unit.ends_with("B"))
        unit.pop_back();
    static const std::string units = "KMGT";
    int shift = 0;
    if (!unit.empty()) {
        auto at = units.find(unit);
        // The length is tested too, because find would accept a run such as "KM" as a substring of
        // the units.
        if (unit.size() != 1 || at == std::string::npos) return std::nullopt;
        // G is at index 2, so its shift is 30 and "2G" becomes 2 << 30 = 2147483648.
        shift = 10 * int(at + 1);
    }
    // Refuses a value whose top bits the shift would push out: 16777215T still fits, 16777216T
    // would be 2^64.
    if (shift && value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

std::optional<std::pair<int, int>> parse_shard(const std::string& text) {
    int i = 0, n = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto a = std::from_chars(first, last, i);
    // The end is tested before the slash is read, so "3" alone is refused without looking past the
    // text.
    if (a.ec != std::errc() || a.ptr == last || *a.ptr != '/') return std::nullopt;
    auto b = std::from_chars(a.ptr + 1, last, n);
    // Nothing may follow N: "2/4" gives {2, 4}, while "2/4x", "0/4" and "5/4" give nullopt.
    if (b.ec != std::errc() || b.ptr != last || n < 1 || i < 1 || i > n) return std::nullopt;
    return std::pair{i, n};
}

// One spelling pair of a batch option; short_name is empty when there is no short form.
struct OptionForm {
    std::string_view short_name, long_name;
    bool takes_value;
};
// Must agree with the options that add_batch_options registers: one missing here would stay among
// the caller's arguments.
constexpr std::array kOptionForms = {
    OptionForm{"-o", "--output", true},    OptionForm{"-j", "--jobs", true},
    OptionForm{"", "--timeout", true},     OptionForm{"", "--memory-limit", true},
    OptionForm{"", "--summary", true},     OptionForm{"", "--resume", false},
    OptionForm{"", "--shard", true},       OptionForm{"", "--progress", false},
    OptionForm{"", "--no-progress", false}};

// How many words starting at word belong to a batch option: 0 when none.
int batch_words(const std::string& word, bool value_follows) {
    // "-j 4" counts 2 words, "-j4" and "--jobs=4" count 1. A "--jobs" at the very end also counts
    // 1, so that the parser gets it and reports the missing value.
    for (const OptionForm& s : kOptionForms) {
        if (word == s.long_name || (!s.short_name.empty() && word == s.short_name))
            return s.takes_value && value_follows ? 2 : 1;
        if (s.takes_value && word.starts_with(std::string(s.long_name) + "=")) return 1;
        // An empty short name is a prefix of every word, so without the guard any longer argument
        // would be taken for an option.
        if (s.takes_value && !s.short_name.empty() && word.size() > 2 &&
            word.starts_with(s.short_name))
            return 1;
    }
    return 0;
}

// A check with no name, so the help shows "N" and no label after it, and
// messages in korvala's words.
template <typename Number>
CLI::Validator not_negative(std::string kind, Number high) {
    // CLI11 takes an empty string as a pass and any other as the error message.
    return CLI::Validator(
        [kind, high](std::string& text) -> std::string {
            Number value{};
            bool whole = false;
            if constexpr (std::is_floating_point_v<Number>) {
                // strtod, not from_chars: the page's standard library has no
                // floating-point from_chars. Not a number and infinity are no
                // number of seconds.
                char* end = nullptr;
                // strtod sets errno on overflow but never clears it, so an old error would refuse
                // a good number.
                errno = 0;
                value = Number(std::strtod(text.c_str(), &end));
                // strtod skips leading blanks by itself, hence the separate test of the first
                // character; "5s" fails because end stops at the "s".
                whole = !text.empty() && end == text.c_str() + text.size() && errno == 0 &&
                        std::isfinite(value) && !std::isspace(static_cast<unsigned char>(text[0]));
            } else {
                auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                whole = ec == std::errc() && end == text.data() + text.size();
            }
            if (!whole) return "'" + text + "' is not " + kind;
            if (value < 0) return text + " is less than 0";
            char most[32];
            // With 15 digits the limit 1e9 prints as 1000000000; plain %g would give 1e+09.
            std::snprintf(most, sizeof most, "%.15g", double(high));
            return value > high ? text + " is more than " + most : "";
        },
        "");
}

}  // namespace

// The app keeps references to o, so o must outlive every parse. Options not given leave their
// fields as the caller set them.
void add_batch_options(CLI::App& app, BatchOptions& o) {
    app.add_option("-o,--output", o.out_dir, "folder for the outputs, mirroring the inputs")
        ->type_name("DIR");
    app.add_option("-j,--jobs", o.jobs, "conversions at once (default: one per core)")
        ->type_name("N")
        ->check(not_negative<int>("a whole number", kMaxJobs));
    app.add_option("--timeout", o.timeout_seconds, "seconds a file may take (0: no limit)")
        ->type_name("S")
        ->check(not_negative<double>("a number of seconds", 1e9));
    app.add_option_function<std::string>(
           "--memory-limit",
           [&o](const std::string& text) {
               auto bytes = parse_size(text);
               if (!bytes)
                   throw CLI::ValidationError("--memory-limit",
                                              "'" + text + "' is not a size like 512M or 2G");
               o.memory_limit_bytes = *bytes;
           },
           "address space of one conversion, like 512M or 2G (0: none; default 2G)")
        ->type_name("SIZE");
    app.add_option_function<std::string>(
           "--summary", [&o](const std::string& p) { o.summary = p; },
           "write one JSON line per file and one with the totals")
        ->type_name("FILE");
    app.add_flag("--resume", o.resume, "skip files converted before with the same options");
    app.add_option_function<std::string>(
           "--shard",
           [&o](const std::string& text) {
               o.shard = parse_shard(text);
               if (!o.shard)
                   throw CLI::ValidationError("--shard",
                                              "'" + text + "' is not I/N with 1 <= I <= N");
           },
           "take only share I of N of the files")
        ->type_name("I/N");
    app.add_flag_callback(
        "--progress", [&o] { o.progress = true; }, "show a progress line");
    app.add_flag_callback(
        "--no-progress", [&o] { o.progress = false; }, "no progress line, only the final one");
}

// Splits the words first and lets CLI11 see only the batch's own: from "a.mid -j 4 --format json"
// it parses "-j 4" and leaves "a.mid --format json" in args.
BatchOptions take_batch_options(std::vector<std::string>& args) {
    std::vector<std::string> mine, rest;
    for (size_t i = 0; i < args.size(); ++i) {
        // The "--" itself stays in the rest, so the caller's parser still sees where options end.
        if (args[i] == "--") {
            rest.insert(rest.end(), args.begin() + long(i), args.end());
            break;
        }
        int n = batch_words(args[i], i + 1 < args.size());
        if (n == 0) {
            rest.push_back(args[i]);
            continue;
        }
        mine.insert(mine.end(), args.begin() + long(i), args.begin() + long(i + n));
        // The loop's own increment steps over the last word taken.
        i += size_t(n - 1);
    }

    BatchOptions options;
    // Set before parsing, so that --progress or --no-progress overrides it.
    options.progress = isatty(STDERR_FILENO);
    CLI::App app("korvala batch");
    add_batch_options(app, options);
    try {
        // CLI11's parse of a vector takes the words from the back, so they go in last first.
        std::vector<std::string> reversed(mine.rbegin(), mine.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }
    if (options.out_dir.empty()) throw UsageError("-o DIR: the output folder is required");
    // Replaced only once all has succeeded: after a UsageError args is as it was.
    args = std::move(rest);
    return options;
}

}  // namespace korvala
