// The tab symbols of a note's techniques, as guitarists write them in ASCII
// tab: 7b9, 7b9r7, (9)r7, 5~, 5/7, 7\5, 5h7, 7p5, <12>, x. docs/ascii.md
// lists them.

#pragma once

#include <string>

#include "tabkit/model/song.h"

namespace tabkit {

// The text of note i's cell: its fret with what the techniques add before
// (the joining h, p, / or \ of a legato step or slide into it) and after.
std::string technique_cell(const TabTrack& tab, uint32_t i, const NoteTechniques& t);

}  // namespace tabkit
