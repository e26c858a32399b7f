// General MIDI program names, for instrument lines and score parts.

#pragma once

namespace tabkit {

// The General MIDI name of program 0..127 ("Acoustic Guitar (nylon)" for 24);
// "Unknown" outside that range, so a hostile file cannot index past the table.
const char* gm_program_name(int program);

}  // namespace tabkit
