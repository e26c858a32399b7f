// Each file of a batch converts in a forked child through the same code as
// "korvala FILE": the options are parsed once, then copied per file.

#include "batch_command.h"

#include <algorithm>
#include <iostream>

#include "batch.h"
#include "classic_format.h"
#include "command.h"
#include "formats.h"
#include "options.h"
#include "tabkit/runtime/parallel.h"

namespace korvala {

namespace {

bool asks_for_help(const std::vector<std::string>& words) {
    auto end = std::find(words.begin(), words.end(), "--");
    return std::any_of(words.begin(), end, [](const std::string& w) {
        return w == "-h" || w == "--help" || w == "--version";
    });
}

FileResult convert_one(Options o, const std::filesystem::path& input, std::ostream& out) {
    o.input = input.string();
    if (o.format == Format::Classic) {
        write_classic(o, out);
        return {};
    }
    Written w = write_own_format(o, out);
    FileResult r;
    r.tracks = w.tracks;
    r.notes_placed = w.placed;
    r.notes_unplaced = w.unplaced;
    return r;
}

}  // namespace

int run_batch_command(const std::vector<std::string>& words) {
    if (asks_for_help(words)) return print_text(*parse_batch_options(words).print_and_exit);
    std::vector<std::string> rest = words;
    BatchOptions batch = take_batch_options(rest);
    Options o = parse_batch_options(rest).options;
    if (o.format == Format::Classic)
        check_classic_options(o);
    else
        check_own_format_options(o);
    batch.inputs.assign(o.inputs.begin(), o.inputs.end());
    tabkit::set_thread_budget(0);  // one per core, what thread_budget() then says
    // One by default: the jobs already share the cores.
    tabkit::set_thread_budget(
        threads_for_run(o.threads.value_or(1), std::nullopt, tabkit::thread_budget()));
    Conversion conversion;
    conversion.extension = extension_of(o.format);
    conversion.options_fingerprint = fingerprint(o);
    conversion.convert = [o](const std::filesystem::path& input, std::ostream& out) {
        return convert_one(o, input, out);
    };
    return run_batch(batch, conversion, std::cerr);
}

}  // namespace korvala
