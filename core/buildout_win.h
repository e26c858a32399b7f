// What the desktop driver variant (buildout_win.cpp) offers the desktop
// program beyond build_output: its report file, which is ours alone.
//
// Each run writes a new file of its own beside "krvlaxx.tmp" in the current
// directory and renames it over that name when the report stream is closed,
// so nothing planted at the name is ever written through. While this
// instance's report stands in a folder, the instance holds a lock on the
// folder: a second instance there refuses to convert.

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Closes the report stream if the run left it open, which puts the run's
// file in place. Returns 1 when the run's report now stands whole at its
// name; 0 when the run made no report (its refusal has been reported) or when
// the report could not be written whole, after end_error has said so. On 0
// the last report stays in place, as it was.
int16_t finish_report();

// Where this instance's report file stands, as an absolute path; "" before
// the first report.
const std::string& report_file_path();

// Removes this instance's report file if the file at its name is still the
// one this instance wrote, and lets the folder go.
void remove_report_file();

// The byte offsets of the separators in the open file fp, when fp is this
// instance's report file as its run wrote it; nullptr for any other file.
const std::vector<uint64_t>* report_separators(std::FILE* fp);

// Lets the report file and the folder go without removing anything (tests
// that start afresh).
void forget_report_file();
