// korvala's driver variant: the report of the command line, into whatever
// stream korvala set output_file to before the run.

#include "tab.h"

namespace {
int16_t keep_report_stream() { return 1; }
}  // namespace

const report_variant variant = {
    false,
    keep_report_stream,
    false,
    "\n",
    1,
    "Lowest note:  %s.%s",
    "Highest note: %s.%s",
    "Suggestion: No transpose values needed.%s",
    true,
};
