/*
 * Writes a note's playing techniques as MusicXML nodes, in two steps. technique_marks looks at the
 * neighbouring notes and reduces what joins them to bits; ChordStream stores these in
 * WrittenNote::marks. append_techniques then works from a NoteKey alone, taking the joins from its
 * marks and the rest from its technique, without access to the track.
 */
#include "tabkit/writers/musicxml/techniques.h"

#include "tabkit/model/tuning.h"

namespace tabkit::musicxml {

// The marks of note i's techniques where they join it to another note on
// the same string.
uint8_t technique_marks(const TabTrack& tab, const NoteTechniques& t, uint32_t i) {
    // Bits add up: a note in the middle of a run can carry both a stop and a start.
    uint8_t marks = 0;
    if (legato_on_one_string(tab, t))
        marks |= t.legato == Legato::HammerOn ? kHammerStop : kPullStop;
    if (legato_from_on_one_string(tab, t)) {
        // The start's kind comes from the pitches: 60 to 62 is a hammer-on, 62 to 60 a pull-off,
        // and so is an equal pitch. legato_to is used as an index only once the check above has
        // passed.
        const bool up = tab.track->notes[t.legato_to].pitch > tab.track->notes[i].pitch;
        marks |= up ? kHammerStart : kPullStart;
    }
    if (slide_on_one_string(tab, t)) marks |= kSlideStart;
    if (slid_into_on_one_string(tab, t)) marks |= kSlideStop;
    return marks;
}

// Bends, legato, harmonics and mutes in <technical>, slides as <slide>,
// slides from or to no note as articulations, vibrato as a wavy line.
void append_techniques(pugi::xml_node notations, pugi::xml_node technical, const NoteKey& key) {
    // key.technique must not be null here.
    const NoteTechniques& t = *key.technique;
    auto legato = [&](const char* name, const char* type, const char* letter) {
        pugi::xml_node n = technical.append_child(name);
        n.append_attribute("number") = 1;
        n.append_attribute("type") = type;
        n.text() = letter;
    };
    // Stops are written before starts: both use number 1, so the pair that ends here closes before
    // the next one opens.
    if (key.marks & kHammerStop) legato("hammer-on", "stop", "");
    if (key.marks & kPullStop) legato("pull-off", "stop", "");
    if (key.marks & kHammerStart) legato("hammer-on", "start", "H");
    if (key.marks & kPullStart) legato("pull-off", "start", "P");
    // Cents to semitones: 150 gives 1.5.
    const double alter = t.bend_cents / 100.0;
    auto bend = [&](double semitones, const char* extra) {
        pugi::xml_node b = technical.append_child("bend");
        b.append_child("bend-alter").text() = semitones;
        // MusicXML's schema wants pre-bend or release after bend-alter.
        if (extra != nullptr) b.append_child(extra);
    };
    switch (t.bend) {
    case BendKind::Bend: bend(alter, nullptr); break;
    // A release is a second bend with the opposite sign: 200 cents gives 2, then -2 with the
    // release element.
    case BendKind::BendRelease: bend(alter, nullptr), bend(-alter, "release"); break;
    case BendKind::PreBend: bend(alter, "pre-bend"); break;
    case BendKind::PreBendRelease: bend(alter, "pre-bend"), bend(-alter, "release"); break;
    case BendKind::None: break;
    }
    if (t.harmonic != Harmonic::None) {
        // Decided by the written fret, not by which kind t.harmonic names: a fret without a
        // natural node makes it artificial.
        const bool natural = natural_harmonic_node(key.fret) > 0;
        technical.append_child("harmonic").append_child(natural ? "natural" : "artificial");
    }
    if (t.palm_mute) technical.append_child("other-technical").text() = "palm mute";
    if (t.dead) technical.append_child("other-technical").text() = "dead note";
    if (key.marks & kSlideStop) {
        pugi::xml_node slide = notations.append_child("slide");
        slide.append_attribute("type") = "stop";
        slide.append_attribute("number") = 1;
    }
    if (key.marks & kSlideStart) {
        pugi::xml_node slide = notations.append_child("slide");
        slide.append_attribute("type") = "start";
        slide.append_attribute("number") = 1;
        slide.append_attribute("line-type") = "solid";
    }
    // At most one articulation is written, and a slide in wins over a slide out. A note that
    // already starts a slide line gets no falloff or doit, but can still get a scoop or plop.
    const char* articulation = t.slide_in == SlideIn::FromBelow   ? "scoop"
                               : t.slide_in == SlideIn::FromAbove ? "plop"
                               : (key.marks & kSlideStart)        ? nullptr
                               : t.slide_out == SlideOut::Down    ? "falloff"
                               : t.slide_out == SlideOut::Up      ? "doit"
                                                                  : nullptr;
    if (articulation != nullptr) notations.append_child("articulations").append_child(articulation);
    // A start alone: a stop on the same note is refused by score editors,
    // and one on the next note would read as vibrato there too.
    if (t.vibrato)
        notations.append_child("ornaments").append_child("wavy-line").append_attribute("type") =
            "start";
}

}  // namespace tabkit::musicxml
