// korvala's driver variant: the report of the command line, into whatever
// stream korvala set output_file to before the run.

#include "tab.h"

namespace {
int16_t keep_report_stream() { return 1; }
}  // namespace

const report_variant variant = {
    .closes_stream_first = false,
    .open_report = keep_report_stream,
    .track_separator = false,
    .line_end = "\n",
    .header_blank_lines = 1,
    .lowest_format = "Lowest note:  %s.%s",
    .highest_format = "Highest note: %s.%s",
    .no_transpose = "Suggestion: No transpose values needed.%s",
    .blank_after_notes = true,
};
