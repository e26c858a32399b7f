// tabcli: the command line, the usage text and its pause, then one run.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tab.h"

// The command line's routines; main, below them, is the only caller.
void wait_for_return();
void print_usage(const char* name);
int16_t parse_options(int argc, char** argv);

namespace {

const char* invocation_name = "tabcli";
const char* midi_word = nullptr;  // the file name the whole command line settles on

struct ReportFile {
    std::FILE* fp;
    std::string name;  // as the command line gave it
};
std::vector<ReportFile> report_files;  // every -n file, in the order opened

// As atoi reads a number (glibc: strtol, then the int taken as it stands),
// stored in 16 bits.
int16_t number_of(const char* word) { return int16_t(int(std::strtol(word, nullptr, 10))); }

}  // namespace

void wait_for_return() {
    std::printf("\n Press return to continue: ");
    std::fflush(stdout);
    char c;
    if (std::scanf("%c", &c) != 1) {
        // End of input: nothing to wait for.
    }
    std::printf("\n");
}

void print_usage(const char* name) {
    std::printf("\nUsage: %s with flags:\n", name);
    std::printf("     -p -a -d -f -o -s -l -h -r -v \n");
    std::printf("     -n <file> -c <#> -t <#> -g <#> <MIDI file>\n");
    std::printf("\nWhere:\n\n");
    std::printf("-p        Suppress tab printing, used with a,d options\n");
    std::printf("-w        Wait for RETURN before printing next line of TAB\n");
    std::printf("-a        Suggest appropriate '-t' values by analyzing music\n");
    std::printf("-d        Turn debug on\n");
    std::printf("-f        Force fit notes onto the fretboard\n");
    std::printf("-o        Override some errors detected\n");
    std::printf("-s        Show special parameters line\n");
    std::printf("-l        Show channel line\n");
    std::printf("-h        Show chords line\n");
    std::printf("-r        Show raw track only, no track header information\n");
    std::printf("-v        Show program version information\n");
    std::printf("-n <file> redirect output to <file>\n");
    std::printf("-c <#>    Adjust <#> of TAB notes per line\n");
    std::printf("-t <#>    Transpose notes by <#> frets\n");
    wait_for_return();
    std::printf("-g <#>    Alternate guitar tunings (low to high):\n");
    std::printf("           0. E A D G B E (Standard)\n");
    std::printf("           1. D A D G B E (Drop D)\n");
    std::printf("           2. D G D G B D (Open G)\n");
    std::printf("           3. D A D G A D (D Modal)\n");
}

namespace {

[[noreturn]] void refuse_command_line() {
    print_usage(invocation_name);
    end_error("");
    std::exit(-1);  // end_error does not return here
}

// The last word that is neither an option nor an option's argument: a file
// name met later replaces an earlier one, so -n can come before it.
const char* named_midi_file(int argc, char** argv) {
    const char* name = nullptr;
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-')
            name = argv[i];
        else if (argv[i][1] != '\0' && std::strchr("cgnt", argv[i][1]) != nullptr)
            i++;
    }
    return name;
}

// Opening the report empties its file: over the MIDI file, under whatever name
// or link, it would destroy the input before the run reads it.
void refuse_own_input(const char* report) {
    struct stat r, m;
    if (midi_word == nullptr || stat(report, &r) != 0 || stat(midi_word, &m) != 0) return;
    if (r.st_dev != m.st_dev || r.st_ino != m.st_ino) return;
    std::string message = std::string("Can't write report file '") + report +
                          "' over the MIDI file '" + midi_word + "'.";
    end_error(message.c_str());
}

// The word after option i, or the usage text when there is none.
const char* argument_of(int argc, char** argv, int& i) {
    if (i + 1 >= argc) refuse_command_line();
    return argv[++i];
}

void apply_option(int argc, char** argv, int& i) {
    const char* word = argv[i];
    switch (word[1]) {
    case 'a': adjust = 1; break;
    case 'c':
        tab_line_count = number_of(argument_of(argc, argv, i));
        if (debug) std::fprintf(output_file, "tab_line_count: %d\n", tab_line_count);
        if (tab_line_count < 10) end_error("Mininum TAB/line count must be >= 10.");
        // The line buffer holds 49 columns and the bar after them.
        if (tab_line_count > TAB_COLUMNS - 1) end_error("Maximum TAB/line count must be <= 49.");
        break;
    case 'd':
        debug = 1;
        std::fprintf(output_file, "DEBUG: on.\n");
        break;
    case 'f': fit_fret = 1; break;
    case 'g': {
        int16_t value = number_of(argument_of(argc, argv, i));
        if (value < 0 || value > 3) {
            std::snprintf(error_str, sizeof error_str, "Unknown tuning '%d'.", value);
            end_error(error_str);
        }
        tuning = value;
        break;
    }
    case 'h': show_chord = 1; break;
    case 'l': show_channel = 1; break;
    case 'n': {
        const char* name = argument_of(argc, argv, i);
        refuse_own_input(name);
        std::FILE* f = std::fopen(name, "wb");
        if (f == nullptr) {
            // Composed to fit the whole name, however long.
            std::string message = std::string("Can't write output midi file to '") + name + "'.";
            end_error(message.c_str());
        }
        output_file = f;
        report_files.push_back({f, name});
        break;
    }
    case 'o': override = 1; break;
    case 'p': doprint = 0; break;
    case 'r': raw = 1; break;
    case 's': show_special = 1; break;
    case 't':
        transpose = number_of(argument_of(argc, argv, i));
        if (debug) std::fprintf(output_file, "Transpose value: %d\n", transpose);
        if (transpose < MIN_TRANSPOSE || transpose > MAX_TRANSPOSE)
            end_error("Transpose value must be between -40 and 40.");
        break;
    case 'v': version = 1; break;
    case 'w': wait_line = 1; break;
    default: refuse_command_line();
    }
}

}  // namespace

int16_t parse_options(int argc, char** argv) {
    if (argc > 0) invocation_name = argv[0];
    if (argc < 2) refuse_command_line();
    midi_word = named_midi_file(argc, argv);
    for (int i = 1; i < argc; i++) {
        const char* word = argv[i];
        if (word[0] == '-') {
            apply_option(argc, argv, i);
            continue;
        }
        if (std::strlen(word) >= sizeof midi_filename)
            end_error("MIDI filename must be at most 99 characters.");
        std::strcpy(midi_filename, word);
        provided_file = 1;
    }
    if (!provided_file && !version) {
        print_usage(invocation_name);
        end_error("Need to provide a source MIDI filename.");
    }
    return 1;
}

namespace {

// A standard descriptor the caller closed is held by /dev/null, read-only:
// writes to it still fail, and no file opened later takes its number and
// with it the output meant for the console.
void hold_closed_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

// errno of a write to fp that failed, now or before, or 0. Once the error flag
// is set only errno, as the failed write left it, still tells why.
int failed_write(std::FILE* fp, bool close_it) {
    bool failed = std::ferror(fp) != 0;
    int result = close_it ? std::fclose(fp) : std::fflush(fp);
    if (result == 0 && !failed) return 0;
    return errno != 0 ? errno : EIO;
}

// Run at every exit, after a report, the version line, an error line or the
// usage text: output that did not reach its file ends the run with status 255.
void check_output() {
    std::string failure;
    for (const ReportFile& f : report_files) {
        // The driver closes the last one at the end of a run, and says how that went.
        bool closed = output_file == nullptr && &f == &report_files.back();
        int e = closed ? output_error : failed_write(f.fp, true);
        if (e != 0 && failure.empty())
            failure = "Can't write report file '" + f.name + "': " + std::strerror(e) + ".";
    }
    if (!failure.empty()) std::printf("ERROR: %s\n", failure.c_str());
    int e = failed_write(stdout, false);
    if (e != 0) {
        // Standard output lost the error line too, if there was one.
        if (!failure.empty()) std::fprintf(stderr, "ERROR: %s\n", failure.c_str());
        std::fprintf(stderr, "ERROR: Can't write standard output: %s.\n", std::strerror(e));
    }
    if (!failure.empty() || e != 0) _exit(255);
}

}  // namespace

int main(int argc, char** argv) {
    hold_closed_descriptors();
    std::atexit(check_output);
    // A report to a file or a pipe goes out in large writes; a console
    // keeps its line buffering. The buffer is ours: given none, the library
    // keeps its own 4 KiB one whatever size is asked for.
    static char report_buffer[1 << 16];
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, report_buffer, _IOFBF, sizeof report_buffer);
    parse_options(argc, argv);
    if (version) {
        std::fprintf(output_file, "\nThis is version %s of KORVALA, completed %s.\n", "1.7",
                     "05/18/95");
        return 0;
    }
    return build_output();
}
