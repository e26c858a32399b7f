// What the files of the layout module (nadd_*.cpp) share among themselves.

#pragma once

#include "tab.h"

// The stored track at index (0 first), or null past the last. Cheap when
// the indices asked for rise one by one, as the printer asks them.
TRACK_NODE* find_track(uint32_t index);
// Advances to a new column; a full line is rendered and a new one begun.
void line_full_check();
// add_line for each stored note of t in order, through the layout hook's
// lay_note when there is one.
void add_track_lines(const TRACK_NODE* t);
