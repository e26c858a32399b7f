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
    true,
    open_report_file,
    true,
    "\r\n",
    2,
    "Lowest note:  %s'.%s",
    "Highest note: %s'.%s",
    "Suggest: No transpose option necessary.%s",
    false,
};
