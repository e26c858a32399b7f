// "korvala batch": the batch engine over korvala's single-file conversion.

#pragma once

#include <string>
#include <vector>

namespace korvala {

// words: everything after "batch". Returns the exit status; throws
// UsageError for bad usage.
int run_batch_command(const std::vector<std::string>& words);

}  // namespace korvala
