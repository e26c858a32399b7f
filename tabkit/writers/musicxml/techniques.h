// What a note's techniques add to its MusicXML: the marks that join it to
// the next note, and the notations they are written as.

#pragma once

#include <cstdint>
#include <pugixml.hpp>

#include "tabkit/model/song.h"
#include "tabkit/writers/musicxml/printed_notes.h"

namespace tabkit::musicxml {

// What a note's techniques add to its MusicXML, resolved against the
// placement where they join two notes.
enum TechniqueMark : uint8_t {
    kHammerStart = 1,
    kHammerStop = 2,
    kPullStart = 4,
    kPullStop = 8,
    kSlideStart = 16,
    kSlideStop = 32,
};

// The marks of note i's techniques where they join it to another note on
// the same string.
uint8_t technique_marks(const TabTrack& tab, const NoteTechniques& t, uint32_t i);

// Writes key's techniques into the note's <notations> and its <technical>.
void append_techniques(pugi::xml_node notations, pugi::xml_node technical, const NoteKey& key);

}  // namespace tabkit::musicxml
