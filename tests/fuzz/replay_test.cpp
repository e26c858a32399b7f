// The conversion target's seeds and findings, replayed in-process through
// its check: each run ends with a result, refuses settings outside the
// layout's range, leaves no file open, and a later run, after one on
// another file, writes the same report. Under the sanitizer build every
// read and write is checked too.

#include "replay.h"

TEST(FuzzReplay, ConvertSeeds) { replay_seeds(check_convert, "convert"); }
TEST(FuzzReplay, ConvertFindings) { replay_findings(check_convert, "convert"); }
