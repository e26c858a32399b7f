// The desktop driver variant: every run writes the temporary report file,
// with a byte 250 before each track so the views can cut it into tracks.

#include "tab.h"

namespace {

int16_t open_report_file() {
    output_file = std::fopen(REPORT_FILE, "w");
    if (output_file == nullptr) {
        end_error("Can't open temporary MIDI output file.");
        return 0;
    }
    return 1;
}

}  // namespace

const report_variant variant = {
    .closes_stream_first = true,
    .open_report = open_report_file,
    .track_separator = true,
    .line_end = "\r\n",
    .header_blank_lines = 2,
    .lowest_format = "Lowest note:  %s'.%s",
    .highest_format = "Highest note: %s'.%s",
    .no_transpose = "Suggest: No transpose option necessary.%s",
    .blank_after_notes = false,
};
