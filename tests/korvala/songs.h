// Small songs the korvala tests share, built from bytes.

#pragma once

#include "midi_bytes.h"

// A conductor track "Small Song"; 2 "Lead" (program 25, E4 and B3, then E5,
// channel 1); 3 unnamed (A1 and A2 on channel 2); 4 "Kit" (two drums on
// channel 10). Division 96, no tempo or time signature.
inline Bytes small_song() {
    Bytes conductor = cat({{0x00}, meta_text(0x03, "Small Song"), end_of_track()});
    Bytes lead = cat({{0x00},
                      meta_text(0x03, "Lead"),
                      {0x00, 0xC0, 25},
                      note_on(0, 64),
                      note_on(0, 59),
                      note_off(96, 64),
                      note_off(0, 59),
                      note_on(0, 76),
                      note_off(96, 76),
                      end_of_track()});
    Bytes bass = cat({note_on(0, 33, 0x50, 1), note_off(96, 33, 1), note_on(0, 45, 0x50, 1),
                      note_off(96, 45, 1), end_of_track()});
    Bytes drums = cat({{0x00},
                       meta_text(0x03, "Kit"),
                       {0x00},
                       meta_text(0x04, "Standard Kit"),
                       note_on(0, 36, 0x60, 9),
                       note_on(0, 42, 0x60, 9),
                       note_off(48, 36, 9),
                       note_off(0, 42, 9),
                       end_of_track()});
    return smf(1, 96, {track(conductor), track(lead), track(bass), track(drums)});
}
