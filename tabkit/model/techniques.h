// Playing techniques read back from what a MIDI file does around its notes:
// the pitch wheel under a sounding note (bends, vibrato, slides), the
// modulation wheel, legato steps without a new attack (hammer-ons and
// pull-offs), the muted and harmonics programs, notes held over others.
// docs/techniques.md gives every rule and threshold.

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tabkit {

struct Song;
struct Track;

enum class BendKind : uint8_t { None, Bend, BendRelease, PreBend, PreBendRelease };
enum class Legato : uint8_t { None, HammerOn, PullOff };  // how this note came from the last
enum class SlideIn : uint8_t { None, FromBelow, FromAbove };
enum class SlideOut : uint8_t { None, Up, Down };
enum class Harmonic : uint8_t { None, Natural, Artificial };

// The wheel's bend under a note: cents above the note's own pitch, at ticks
// from its onset.
struct BendPoint {
    uint32_t offset = 0;
    int cents = 0;
};

constexpr uint32_t kNoNote = 0xFFFFFFFF;

// A hammer-on or pull-off reaches at most this many frets; a longer legato
// step along one string is a slide, of at most an octave.
constexpr int kLegatoMostFrets = 5;
constexpr int kSlideMostFrets = 12;

// What one note is played with. Only notes with something to show get one.
// Plain data, without the heap: a long track may give a tenth of its notes
// one, and the list is made in a few passes.
struct NoteTechniques {
    uint32_t note = 0;             // index into the track's notes
    uint32_t from = kNoNote;       // the note a legato step or slide comes from
    uint32_t to = kNoNote;         // the note slide_to_next glides into
    uint32_t legato_to = kNoNote;  // the note hammered on or pulled off from this one
    // The wheel as it moved, for bends and slides by wheel: points
    // [curve_first, curve_first + curve_size) of the list's curves.
    uint32_t curve_first = 0;
    uint32_t curve_size = 0;
    int16_t bend_cents = 0;  // the bend's height, in steps of a quarter tone (50 cents)
    BendKind bend = BendKind::None;
    Legato legato = Legato::None;  // from the note `from`
    SlideIn slide_in = SlideIn::None;
    SlideOut slide_out = SlideOut::None;
    Harmonic harmonic = Harmonic::None;
    bool vibrato : 1 = false;
    bool slide_to_next : 1 = false;  // the wheel glides into the next note's pitch
    bool slid_into : 1 = false;      // the note `from` slides into this one
    bool palm_mute : 1 = false;
    bool let_ring : 1 = false;
    bool dead : 1 = false;
    bool any() const {
        return bend != BendKind::None || legato != Legato::None || slide_in != SlideIn::None ||
               slide_out != SlideOut::None || harmonic != Harmonic::None || legato_to != kNoNote ||
               vibrato || slide_to_next || slid_into || palm_mute || let_ring || dead;
    }
};
static_assert(sizeof(NoteTechniques) <= 32, "an entry stays within half a cache line");

// The techniques of a track's notes (or of a stretch of them), sorted by
// note, with their wheel curves in one pool.
struct TechniqueList {
    std::vector<NoteTechniques> notes;
    std::vector<BendPoint> curves;

    bool empty() const { return notes.empty(); }
    std::size_t size() const { return notes.size(); }
    auto begin() const { return notes.begin(); }
    auto end() const { return notes.end(); }
    const NoteTechniques& operator[](std::size_t i) const { return notes[i]; }
    std::span<const BendPoint> curve(const NoteTechniques& t) const {
        return std::span(curves).subspan(t.curve_first, t.curve_size);
    }
};

// What note_techniques reads over a stretch of a track's notes.
struct StretchTechniques {
    std::size_t first = 0, end = 0;  // the notes read
    TechniqueList own;               // what the notes show each by itself
    bool slides = false;             // whether one of them slides into the next
    // A note alone at its onset joined to the channel's note before at a
    // hammer-on's or a slide's step: legato where the picking says so,
    // which the pass in order judges.
    struct Step {
        uint32_t note, from;
        bool slide;
    };
    std::vector<Step> steps;
    // Palm-muted chugs, notes [first, end): the runs that begin in the
    // stretch, which may end past it; the first may be the tail of one
    // begun before.
    struct Run {
        uint32_t first, end;
    };
    std::vector<Run> chugs;
};

struct TabTrack;

// Whether the song's velocities mark the metre (a sequencer's accents on
// the beat), so that softer notes are no sign of legato. Once a song.
bool song_accents_on_beats(const Song& song);

// A track's wheel, controllers and programs per channel, read once for the
// passes over its notes.
class TrackControls {
  public:
    explicit TrackControls(const Track& track);
    ~TrackControls();
    TrackControls(const TrackControls&) = delete;
    TrackControls& operator=(const TrackControls&) = delete;
    struct States;

  private:
    friend StretchTechniques note_techniques(const Song&, const TabTrack&, const TrackControls&,
                                             std::size_t, std::size_t);
    std::unique_ptr<States> states_;
};

// What notes [first, end) of a track show each by itself (the wheel, the
// modulation, the program, let ring) and what the pass in order needs to
// know of the steps and chugs between them. Pure, and the same for any cut
// of the track into stretches, so stretches can be read side by side.
StretchTechniques note_techniques(const Song& song, const TabTrack& tab,
                                  const TrackControls& controls, std::size_t first,
                                  std::size_t end);

// Two notes a legato step or a slide along a string joins, which want one
// string within a hand's reach.
struct JoinedNotes {
    uint32_t from, to;
    bool slide;
};

// The pass in order over a track's stretches: the legato steps and slides
// along a string judged by the picking, the chugs marked, every entry in one
// list. Fed the stretches in order as they are read, so it runs beside the
// reading of the later ones; each must outlive the pass, but its own entries
// are taken by the time add returns.
class TechniquePass {
  public:
    TechniquePass(const TabTrack& tab, bool accented);
    void add(const StretchTechniques& read);  // the stretch after the last one added
    TechniqueList finish();                   // once the track's last stretch is added
    // The joined notes of the list finish made, in its order: by the entry
    // naming them, a legato step into a note before a slide out of it.
    std::vector<JoinedNotes> take_joined() { return std::move(joined_); }

  private:
    void take_own(std::size_t through);
    void chugs_through(std::size_t note);
    void grow(std::size_t more);

    const TabTrack& tab_;
    bool accented_;
    TechniqueList out_;
    std::vector<const StretchTechniques*> pieces_;
    std::vector<uint32_t> bases_;          // where each stretch's curves start in the one pool
    std::size_t added_end_ = 0;            // the notes of the stretches added end here
    std::size_t piece_ = 0, taken_ = 0;    // the next of the stretches' own entries
    std::size_t run_piece_ = 0, run_ = 0;  // the next chug run
    std::array<int64_t, 16> last_legato_;  // each channel's last note taken as legato
    std::array<int, 16> carried_{};        // the attack it carried
    bool slides_ = false;                  // any note slides into the next
    std::vector<JoinedNotes> joined_;
};

// The techniques of a track's notes: the pass in order over what
// note_techniques read over the track's stretches.
TechniqueList detect_techniques(const TabTrack& tab, std::span<const StretchTechniques> read,
                                bool accented);
// Both passes over the whole track.
TechniqueList detect_techniques(const Song& song, const TabTrack& tab, bool accented);

// The entry for note i in a sorted list, or null.
const NoteTechniques* find_techniques(const TechniqueList& list, uint32_t i);

// find_techniques for a writer going through the notes in order: a step
// forward walks, a jump back or far ahead (a new piece of the track, another
// track) searches.
class TechniqueCursor {
  public:
    const NoteTechniques* find(const TechniqueList& techniques, uint32_t i) {
        const std::vector<NoteTechniques>& list = techniques.notes;
        if (&list != list_ || i < last_ || i - last_ > kWalk) {
            list_ = &list;
            at_ = std::size_t(
                std::lower_bound(list.begin(), list.end(), i,
                                 [](const NoteTechniques& t, uint32_t n) { return t.note < n; }) -
                list.begin());
        } else {
            while (at_ < list.size() && list[at_].note < i) at_++;
        }
        last_ = i;
        return at_ < list.size() && list[at_].note == i ? &list[at_] : nullptr;
    }

  private:
    static constexpr uint32_t kWalk = 64;
    const std::vector<NoteTechniques>* list_ = nullptr;
    std::size_t at_ = 0;
    uint32_t last_ = 0;
};

// A legato step or slide between two notes is played so only where the
// placement put both on one string within a hand's reach: the writers ask.
bool legato_on_one_string(const TabTrack& tab, const NoteTechniques& t);
// For the first note of a legato step: whether the step from it is shown.
bool legato_from_on_one_string(const TabTrack& tab, const NoteTechniques& t);
bool slide_on_one_string(const TabTrack& tab, const NoteTechniques& t);
// For the note a slide ends on: whether the slide into it is shown.
bool slid_into_on_one_string(const TabTrack& tab, const NoteTechniques& t);

// The fret a harmonic is touched at for a note placed at fret: 12, 7 or 5
// where the fret sounds a natural harmonic's pitch, else -1 (artificial).
int natural_harmonic_node(int fret);

// Guitar- and bass-like tracks by their program (or their range where they
// name none): the tracks whose wheel and legato mean playing techniques.
bool techniques_apply(const Track& track);

}  // namespace tabkit
