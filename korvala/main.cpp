// korvala: MIDI file in, guitar tab out. A batch over many files, or one
// command line (command.cpp), each with its failures reported in one place.

#include <cstdlib>
#include <string>
#include <vector>

#include "batch_command.h"
#include "command.h"
#include "standard_streams.h"

int main(int argc, char** argv) {
    using namespace korvala;
    if (!open_standard_streams()) return EXIT_FAILURE;
    if (argc > 1 && std::string(argv[1]) == "batch")
        return report_failures(
            [&] { return run_batch_command(std::vector<std::string>(argv + 2, argv + argc)); });
    return run_command(argc, argv, SongMemory::KeepUntilExit);  // the process ends at once
}
