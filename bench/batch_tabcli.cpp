// `batch_tabcli batch IN... -o DIR [-h] [-l] [-s] [-a] [batch options]`: the
// batch engine over the core's tabcli conversion, run in the child through
// build_output(), so the batch benchmark times real conversions. Its outputs
// are tabcli's reports.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "batch.h"
#include "tab.h"

namespace {

struct Flags {
    bool chords = false, channel = false, special = false, adjust = false;
};

std::string first_error;

void keep_first_error(const char* s) {
    if (first_error.empty()) first_error = s;
}

// Each call runs in a fresh child, so the globals start as at program start.
korvala::FileResult convert(const std::filesystem::path& input, std::ostream& out, Flags flags) {
    using Status = korvala::FileResult::Status;
    reset_globals();
    show_chord = flags.chords;
    show_channel = flags.channel;
    show_special = flags.special;
    adjust = flags.adjust;
    if (input.native().size() >= sizeof midi_filename)
        return {Status::Error, input.string() + ": MIDI filename must be at most 99 characters."};
    std::snprintf(midi_filename, sizeof midi_filename, "%s", input.c_str());
    char* text = nullptr;
    size_t length = 0;
    output_file = open_memstream(&text, &length);
    end_error_hook = keep_first_error;
    const int16_t status = build_output();
    if (output_file != nullptr) std::fclose(output_file);
    output_file = nullptr;
    out.write(text, std::streamsize(length));
    std::free(text);
    if (status != 1 || !first_error.empty())
        return {Status::Error, input.string() + ": " + first_error};
    return {Status::Ok, "", int(num_tracks), 0, 0};
}

// The report stream's first use binds calls inside the C library: once here,
// not in every child.
void warm_up() {
    char* text = nullptr;
    size_t length = 0;
    if (std::FILE* fp = open_memstream(&text, &length)) {
        std::fprintf(fp, "%s %d\n", "warm", 1);
        std::fclose(fp);
    }
    std::free(text);
}

int run(std::vector<std::string> args) {
    if (args.empty() || args[0] != "batch")
        throw korvala::UsageError("usage: batch_tabcli batch IN... -o DIR");
    args.erase(args.begin());
    korvala::BatchOptions options = korvala::take_batch_options(args);
    Flags flags;
    std::string fingerprint = "tabcli";
    for (const std::string& a : args) {
        if (a == "-h")
            flags.chords = true;
        else if (a == "-l")
            flags.channel = true;
        else if (a == "-s")
            flags.special = true;
        else if (a == "-a")
            flags.adjust = true;
        else if (a.starts_with("-"))
            throw korvala::UsageError(a + ": unknown option");
        else
            options.inputs.emplace_back(a);
        if (a.starts_with("-")) fingerprint += " " + a;
    }
    const korvala::Conversion conversion{
        ".txt", fingerprint,
        [flags](const std::filesystem::path& in, std::ostream& out) {
            return convert(in, out, flags);
        },
        warm_up};
    return korvala::run_batch(options, conversion, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run({argv + 1, argv + argc});
    } catch (const korvala::UsageError& e) {
        std::cerr << "batch_tabcli: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "batch_tabcli: " << e.what() << "\n";
        return 1;
    }
}
