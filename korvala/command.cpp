// One korvala command line in the calling process; main and the web page
// both run it. Every failure is an exception until the one place below
// that turns it into a message and an exit status.

#include "command.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <sstream>

#include "classic_format.h"
#include "errors.h"
#include "formats.h"
#include "instruments.h"
#include "list.h"
#include "options.h"
#include "output.h"
#include "streams.h"
#include "tabkit/bridge/load.h"
#include "tabkit/runtime/parallel.h"

namespace korvala {

namespace {

// Called before Output is made, so a missing or unreadable input ends as a UsageError, status 2,
// before the output is touched.
void check_readable(const std::string& path) {
    if (::access(path.c_str(), R_OK) != 0) throw UsageError(path + ": " + std::strerror(errno));
}

void list_tracks(const Options& o) {
    // Loading comes before Output, so a LoadError leaves here with no Output made.
    tabkit::Song song = tabkit::load_song(o.input, {o.override});
    Output out(o.output, o.input);
    std::string text;
    {
        std::ostringstream lines;
        write_list(lines, song, InstrumentChoice(o), o.drums);
        text = lines.str();
    }
    std::fwrite(text.data(), 1, text.size(), out.stream());
    out.commit();
}

void run(const Options& o, SongMemory memory) {
    // Without this reset, a process that runs several commands would take an earlier run's budget
    // for the number of cores: after --threads 2, a later --threads 4 would be cut to 2.
    tabkit::set_thread_budget(0);  // one per core, what thread_budget() then says
    tabkit::set_thread_budget(
        threads_for_run(o.threads.value_or(0), tabkit::size_of(o.input), tabkit::thread_budget()));
    bool classic = o.format == Format::Classic;
    if (o.list) {
        check_readable(o.input);
        return list_tracks(o);
    }
    if (classic)
        check_classic_options(o);
    else
        check_own_format_options(o);
    check_readable(o.input);
    Output out(o.output, o.input);
    if (classic) {
        write_classic(o, out.stream());
    } else {
        FileStream stream(out.stream());
        write_own_format(o, stream, memory);
    }
    // Reached only when the writer returned; an exception from it skips the commit.
    out.commit();
}

}  // namespace

unsigned threads_for_file(std::optional<uint64_t> file_size, unsigned cores) {
    constexpr uint64_t kBytesPerThread = 256 * 1024;
    if (!file_size) return cores;
    // The share is rounded down and kept between 1 and the cores: on 8 cores, 100 KiB gives 0 and
    // so 1 thread, 1 MiB gives 4, 10 MiB gives 40 and so 8. The inner max keeps the upper bound
    // valid for std::clamp when cores is 0.
    return unsigned(std::clamp<uint64_t>(*file_size / kBytesPerThread, 1, std::max(cores, 1u)));
}

unsigned threads_for_run(unsigned asked, std::optional<uint64_t> file_size, unsigned cores) {
    if (asked == 0) return threads_for_file(file_size, cores);
    // An explicit request ignores the file's size: 16 asked on 8 cores gives 8.
    return std::clamp(asked, 1u, std::max(cores, 1u));
}

int print_text(const std::string& text) {
    // Cleared so that an old error number is not reported as the cause; the flush below makes a
    // failed write show here.
    errno = 0;
    std::cout << text << std::flush;
    if (!std::cout)
        throw ConversionError(std::string("standard output: ") +
                              (errno != 0 ? std::strerror(errno) : "could not be written"));
    return EXIT_OK;
}

// The order of the handlers matters: UsageError is a runtime_error, so the broader handler placed
// first would give it status 1 instead of 2.
int report_failures(const std::function<int()>& body) {
    try {
        return body();
    } catch (const UsageError& e) {
        std::cerr << "korvala: " << e.what() << '\n';
        return EXIT_USAGE;
    } catch (const tabkit::LoadError& e) {
        std::cerr << "korvala: " << e.what() << '\n';
        return EXIT_BAD_FILE;
    } catch (const ConversionError& e) {
        std::cerr << "korvala: " << e.what() << '\n';
        return EXIT_BAD_FILE;
    } catch (const std::bad_alloc&) {
        std::cerr << "korvala: out of memory\n";
        return EXIT_BAD_FILE;
    } catch (const std::runtime_error& e) {  // the batch's output folder, summary or journal
        std::cerr << "korvala: " << e.what() << '\n';
        return EXIT_BAD_FILE;
    } catch (const std::exception& e) {  // a fault of korvala's own: still one line, not an abort
        std::cerr << "korvala: " << e.what() << '\n';
        return EXIT_BAD_FILE;
    }
}

int run_command(int argc, char** argv, SongMemory memory) {
    return report_failures([&] {
        Parsed parsed = parse_options(argc, argv);
        if (parsed.print_and_exit) return print_text(*parsed.print_and_exit);
        run(parsed.options, memory);
        // The cast gives the lambda's returns one type; ExitStatus beside int would not compile.
        return int(EXIT_OK);
    });
}

}  // namespace korvala
