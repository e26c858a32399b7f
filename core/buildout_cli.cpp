// The command-line driver variant: the report goes wherever the command line
// left output_file (standard output or the -n file).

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
