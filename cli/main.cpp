// tabcli: the command line, the usage text and its pause, then one run.

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tab.h"

// The command line's routines; main, below them, is the only caller.
void wait_for_return();
void print_usage(const char* name);
int16_t parse_options(int argc, char** argv);

namespace {

const char* invocation_name = "tabcli";

// As atoi reads a number (glibc: strtol, then the int taken as it stands),
// stored in 16 bits.
int16_t number_of(const char* word) {
    return int16_t(int(std::strtol(word, nullptr, 10)));
}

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
        std::FILE* f = std::fopen(name, "wb");
        if (f == nullptr) {
            // Composed to fit the whole name, however long.
            std::string message = std::string("Can't write output midi file to '") + name + "'.";
            end_error(message.c_str());
        }
        output_file = f;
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

int main(int argc, char** argv) {
    // A report to a file or a pipe goes out in large writes; a console
    // keeps its line buffering. The buffer is ours: given none, the library
    // keeps its own 4 KiB one whatever size is asked for.
    static char report_buffer[1 << 16];
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, report_buffer, _IOFBF, sizeof report_buffer);
    parse_options(argc, argv);
    if (version) {
        std::fprintf(output_file, "\nThis is version %s of KORVALA, completed %s.\n", "1.7",
                     "05/18/95");
        return 0;
    }
    return build_output();
}
