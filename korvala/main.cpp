// korvala: MIDI file in, guitar tab out. Every failure below is an
// exception; this is the one place that turns it into a message and status.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>

#include "batch_command.h"
#include "classic_format.h"
#include "file_stream.h"
#include "errors.h"
#include "formats.h"
#include "list.h"
#include "options.h"
#include "output.h"
#include "tabkit/load.h"

namespace korvala {

namespace {

void check_readable(const std::string& path) {
    if (::access(path.c_str(), R_OK) != 0) throw UsageError(path + ": " + std::strerror(errno));
}

void list_tracks(const Options& o) {
    tabkit::Song song = tabkit::load_song(o.input, {o.override});
    Output out(o.output, o.input);
    std::string text;
    {
        std::ostringstream lines;
        write_list(lines, song);
        text = lines.str();
    }
    std::fwrite(text.data(), 1, text.size(), out.stream());
    out.commit();
}

void run(const Options& o) {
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
        write_own_format(o, stream);
    }
    out.commit();
}

}  // namespace

}  // namespace korvala

int main(int argc, char** argv) {
    using namespace korvala;
    try {
        if (argc > 1 && std::string(argv[1]) == "batch")
            return run_batch_command(std::vector<std::string>(argv + 2, argv + argc));
        Parsed parsed = parse_options(argc, argv);
        if (parsed.print_and_exit) {
            std::cout << *parsed.print_and_exit;
            return EXIT_OK;
        }
        run(parsed.options);
        return EXIT_OK;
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
    }
}
