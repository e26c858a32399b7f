// The fretboard: the strings' open notes, the alternate tunings and the
// names of notes.

#include "tab.h"

// Keeps each thread's open-string notes, highest-pitched string first, and turns note numbers into
// names. A thread's note_vect starts as zeros, so it needs the standard notes before a tune
// function runs. The tunings subtract in place, so they add up and repeating one lowers its
// strings again.
constinit thread_local int16_t note_vect[STRINGS];  // orig_note_vect as reset_run_state retunes it
const int16_t orig_note_vect[STRINGS] = {76, 71, 67, 62, 57, 52};

namespace {

// clang-format off
const char* const note_str[128] = {
    "C0", "C#0", "D0", "D#0", "E0", "F0", "F#0", "G0", "G#0", "A0", "A#0", "B0",
    "C1", "C#1", "D1", "D#1", "E1", "F1", "F#1", "G1", "G#1", "A1", "A#1", "B1",
    "C2", "C#2", "D2", "D#2", "E2", "F2", "F#2", "G2", "G#2", "A2", "A#2", "B2",
    "C3", "C#3", "D3", "D#3", "E3", "F3", "F#3", "G3", "G#3", "A3", "A#3", "B3",
    "C4", "C#4", "D4", "D#4", "E4", "F4", "F#4", "G4", "G#4", "A4", "A#4", "B4",
    "C5", "C#5", "D5", "D#5", "E5", "F5", "F#5", "G5", "G#5", "A5", "A#5", "B5",
    "C6", "C#6", "D6", "D#6", "E6", "F6", "F#6", "G6", "G#6", "A6", "A#6", "B6",
    "C7", "C#7", "D7", "D#7", "E7", "F7", "F#7", "G7", "G#7", "A7", "A#7", "B7",
    "C8", "C#8", "D8", "D#8", "E8", "F8", "F#8", "G8", "G#8", "A8", "A#8", "B8",
    "C9", "C#9", "D9", "D#9", "E9", "F9", "F#9", "G9", "G#9", "A9", "A#9", "B9",
    "C10", "C#10", "D10", "D#10", "E10", "F10", "F#10", "G10",
};
// clang-format on

}  // namespace

void tune_dropd() { note_vect[5] -= 2; }

// From the standard notes this gives 74, 71, 67, 62, 55, 50.
void tune_openg() {
    note_vect[5] -= 2;
    note_vect[4] -= 2;
    note_vect[0] -= 2;
}

// From the standard notes this gives 74, 69, 67, 62, 57, 50.
void tune_dmodal() {
    note_vect[5] -= 2;
    note_vect[1] -= 2;
    note_vect[0] -= 2;
}

// A positive transpose lowers the strings, so notes land on higher frets: with 2, note 76 moves
// from fret 0 to fret 2 of string 0.
void tune_transpose() {
    for (int16_t& s : note_vect) s = int16_t(s - transpose);
}

// Use the returned pointer, not buf, which stays unwritten for notes 0 to 127.
const char* note_name(int16_t note, char* buf, std::size_t size) {
    if (note >= 0 && note < 128) return note_str[note];
    static const char* const pitch[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                          "F#", "G",  "G#", "A",  "A#", "B"};
    int n = note;
    // The remainder of a negative note is negative or zero, hence the added 12: -1 gives pitch 11
    // and octave -1, "B-1".
    int pc = ((n % 12) + 12) % 12;
    std::snprintf(buf, size, "%s%d", pitch[pc], (n - pc) / 12);
    return buf;
}
