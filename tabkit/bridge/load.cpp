// The song model from a file: the core reader keeps the tracks and their
// texts and counts the notes, while an observer records the notes whole
// with the facts the database has no room for; then the database is freed.

#include "tabkit/bridge/load.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "tab.h"
#include "tabkit/bridge/core_hooks.h"
#include "tabkit/model/key.h"
#include "tabkit/model/pages.h"
#include "tabkit/model/text.h"

namespace tabkit {

namespace {

constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();

// Notes still sounding, per channel and pitch: first on, first off. A key
// rarely holds more than one note, so each key keeps its oldest here and
// any later ones queue in `later`: an on or an off never searches. A
// sounding note keeps its onset's track_time in its length until it ends.
struct OpenNotes {
    struct Later {
        uint32_t note, next;
    };
    std::array<uint32_t, 16 * 256> oldest;                   // NONE while the key is silent
    std::array<uint32_t, 16 * 256> first_later, last_later;  // the key's queue, or NONE
    std::vector<Later> later;
    uint32_t sounding = 0;

    OpenNotes() { oldest.fill(NONE), first_later.fill(NONE), last_later.fill(NONE); }

    void start(std::size_t key, uint32_t note) {
        sounding++;
        if (oldest[key] == NONE) {
            oldest[key] = note;
            return;
        }
        auto at = uint32_t(later.size());
        later.push_back({note, NONE});
        if (first_later[key] == NONE)
            first_later[key] = at;
        else
            later[last_later[key]].next = at;
        last_later[key] = at;
    }

    // The note the key's next off ends, NONE when the key is silent.
    uint32_t end(std::size_t key) {
        uint32_t note = oldest[key];
        if (note == NONE) return NONE;
        sounding--;
        uint32_t q = first_later[key];
        if (q == NONE) {
            oldest[key] = NONE;
            return note;
        }
        oldest[key] = later[q].note;
        first_later[key] = later[q].next;
        if (first_later[key] == NONE) last_later[key] = NONE;
        return note;
    }

    // Calls f with every sounding note and silences every key.
    template <typename F>
    void end_all(F f) {
        if (sounding == 0) return;
        for (std::size_t key = 0; key < oldest.size(); ++key) {
            if (oldest[key] == NONE) continue;
            f(oldest[key]);
            for (uint32_t q = first_later[key]; q != NONE; q = later[q].next) f(later[q].note);
            oldest[key] = first_later[key] = last_later[key] = NONE;
        }
        later.clear();
        sounding = 0;
    }
};

// A track's notes are recorded whole as the reader reports them; the core
// only counts them.
struct TrackFacts {
    int program = -1;
    uint64_t data_start = 0;  // file offset of the chunk's first event byte
    int64_t declared = 0;     // the chunk's length as the reader took it
    Notes notes;
    std::vector<Control> controls;
    // The texts' bytes as the file has them, the last of each kind: the
    // core keeps them with every byte from 0x80 on blanked.
    std::optional<std::string> name, instrument;
    std::vector<TimedText> lyrics;
};

// What one read records: the context of the read's CoreHooks scope.
struct Recorder {
    OpenNotes open;
    std::size_t reported = 0;  // notes the reader reported, tracks or not
    std::optional<uint64_t> file_size;
    std::vector<TrackFacts> tracks;
    Notes* notes = nullptr;  // the current track's
    std::size_t room = 0;    // its notes before the next page or its capacity
    std::vector<TempoChange> tempo;
    std::vector<TimeSignature> metre;
    std::vector<KeySignature> keys;
    std::vector<TimedText> markers;
    std::vector<std::string> messages;
    uint64_t clock = 0;  // the current track's ticks, past 32 bits
    uint32_t last_time = 0;
    // The onset of the track's last note, on its own clock: the sum of the
    // gaps between notes, each taken to 32 bits as the core's delta times are.
    Tick onset = 0;
    uint32_t onset_time = 0;

    Tick now() {
        clock += uint32_t(track_time - last_time);
        last_time = track_time;
        return clock;
    }
    Tick next_onset(uint32_t time) {
        onset += uint32_t(time - onset_time);
        onset_time = time;
        return onset;
    }
    // Notes never ended last to the end of their track.
    void end_track() {
        open.end_all([this](uint32_t i) {
            Note& n = (*notes)[i];
            n.length = track_time - n.length;
        });
    }
};
Recorder& recording() { return CoreHooks::context<Recorder>(); }

// A stored note takes at least three bytes of its chunk (a delta time and two
// data bytes under running status), so the chunk's length, bounded by what
// the file holds past its start, bounds the track's notes: reserving that
// saves the copies of growing, and pages never written are never resident.
// Capped so a huge file of few notes does not claim address space a memory
// limit would refuse.
std::size_t notes_bound(const TrackFacts& t, std::optional<uint64_t> file_size) {
    constexpr uint64_t kMostReserved = 1 << 24;
    if (!file_size || *file_size <= t.data_start || t.declared <= 0) return 0;
    uint64_t bytes = std::min(uint64_t(t.declared), *file_size - t.data_start);
    return std::size_t(std::min(bytes / 3, kMostReserved));
}

// A huge page faults in at once but is cleared whole, so the reservation
// gets them page by page: one only where the rest of the chunk, read at the
// rate so far, promises to fill at least half of it. A track's last page
// mostly stays in small pages, of which only those written are resident.

// Before the first note there is no rate to go by: a note and its note-off
// take some 6 to 8 bytes, so the chunk's length over 8 stands in.
std::size_t expected_notes(const TrackFacts& t, std::size_t notes) {
    int64_t read = t.declared - bytes_to_read;
    if (notes == 0 && t.declared > 0) return std::size_t(t.declared / 8);
    if (read <= 0 || bytes_to_read <= 0) return notes;
    return notes + std::size_t(double(notes) * double(bytes_to_read) / double(read));
}

// Moves the room past the current size: to the next page boundary, or to
// the capacity, growing the notes when they are full.
void next_page(Recorder& r) {
    Notes& notes = *r.notes;
    std::size_t size = notes.size();
    if (size == notes.capacity()) {  // past the bound: only a huge chunk gets here
        notes.reserve(std::max<std::size_t>(size * 2, 64));
        advise_huge_pages(notes.data() + size, (notes.capacity() - size) * sizeof(Note));
        r.room = notes.capacity();
        return;
    }
    const PageAhead page = page_ahead(notes.data() + size);
    if (page.starts_page && size + page.elements <= notes.capacity() &&
        expected_notes(r.tracks.back(), size) >= size + page.elements / 2)
        advise_huge_pages(notes.data() + size, kHugePage);
    r.room = std::min(size + page.elements, notes.capacity());
}

void on_track_begin() {
    Recorder& r = recording();
    r.end_track();
    TrackFacts t;
    if (!r.tracks.empty()) {
        const TrackFacts& prev = r.tracks.back();
        t.data_start = prev.data_start + uint64_t(std::max<int64_t>(prev.declared, 0)) + 8;
    } else {
        t.data_start = sizeof(MIDI_FILE_HEADER) + sizeof(MIDI_TRACK_HEADER);
    }
    t.declared = bytes_to_read;
    t.notes.reserve(notes_bound(t, r.file_size));
    r.tracks.push_back(std::move(t));
    r.notes = &r.tracks.back().notes;
    r.room = 0;
    r.clock = r.onset = 0;
    r.last_time = r.onset_time = 0;
}

std::size_t key_of(int16_t channel, int16_t note) {
    return std::size_t(channel & 0x0F) << 8 | std::size_t(note & 0xFF);
}

// A note-on at a page boundary of the track's notes or behind a sounding
// note of its key; out of line, so the path of every other note saves no
// registers.
[[gnu::noinline]] void record_note_on(Recorder& r, std::size_t key, Note note) {
    Notes& notes = *r.notes;
    if (notes.size() == r.room) next_page(r);
    auto i = uint32_t(notes.size());
    notes.push_back(note);
    r.open.start(key, i);
}

// The reader reports a note-on at time, its track_time, one by one or in a
// run of note events.
[[gnu::always_inline]] inline void note_on_at(Recorder& r, int channel, int note, int velocity,
                                              uint32_t time) {
    r.reported++;
    if (r.notes == nullptr) return;  // no track to store it in: the count check fails
    Notes& notes = *r.notes;
    std::size_t key = key_of(int16_t(channel), int16_t(note));
    // A data byte of 0x80 or more is no MIDI velocity: the loudest one is
    // the nearest, and it stays a note-on, as the reader took it.
    Note n{r.next_onset(time), time, uint8_t(note), uint8_t(channel),
           uint8_t(std::min(velocity, 127))};
    if (notes.size() == r.room || r.open.oldest[key] != NONE) return record_note_on(r, key, n);
    // next_page keeps the room within the capacity: this push_back never
    // grows, and said in push_back's own terms the compiler drops its growing
    // path, which would cost this one the saving of six registers.
    assert(notes.size() < notes.capacity());
    if (notes.size() == notes.capacity()) __builtin_unreachable();
    r.open.oldest[key] = uint32_t(notes.size());
    r.open.sounding++;
    notes.push_back(n);
}

[[gnu::always_inline]] inline void note_off_at(Recorder& r, int channel, int note, uint32_t time) {
    uint32_t i = r.open.end(key_of(int16_t(channel), int16_t(note)));
    if (i == NONE) return;  // an off with nothing sounding ends nothing
    Note& n = (*r.notes)[i];
    n.length = time - n.length;
}

void on_note_on(int16_t channel, int16_t note, int16_t velocity) {
    note_on_at(recording(), channel, note, velocity, track_time);
}

void on_note_off(int16_t channel, int16_t note) {
    note_off_at(recording(), channel, note, track_time);
}

// A run of the reader's note events: each as its own call would be.
void on_note_events(const NOTE_EVENT* events, std::size_t count) {
    Recorder& r = recording();
    for (const NOTE_EVENT& e : std::span(events, count)) {
        if (e.velocity != 0)
            note_on_at(r, e.channel, e.note, e.velocity, e.time);
        else
            note_off_at(r, e.channel, e.note, e.time);
    }
}

void on_program_change(int16_t channel, int16_t program) {
    if (recording().tracks.empty()) return;
    TrackFacts& t = recording().tracks.back();
    if (t.program < 0) t.program = program & 0x7F;
    t.controls.push_back({recording().now(), uint8_t(channel & 0x0F), Control::Kind::Program, 0,
                          uint16_t(program & 0x7F)});
}

// A message cut short by the chunk's end carries nothing to keep.
void on_control(int16_t status, int16_t first, int16_t second) {
    if (recording().tracks.empty() || first < 0 || second < 0) return;
    Control c{recording().now(), uint8_t(status & 0x0F), Control::Kind::Controller,
              uint8_t(first & 0x7F), uint16_t(second & 0x7F)};
    if ((status & 0xF0) == 0xE0) {
        c.kind = Control::Kind::Wheel;
        c.number = 0;
        c.value = uint16_t((second & 0x7F) << 7 | (first & 0x7F));
    }
    recording().tracks.back().controls.push_back(c);
}

void on_tempo(uint32_t usec_per_quarter) {
    if (usec_per_quarter == 0) return;  // no tempo at all: keep the one in force
    recording().tempo.push_back({recording().now(), usec_per_quarter});
}

void on_time_signature(int16_t numerator, int16_t denominator_power) {
    if (numerator <= 0 || denominator_power < 0 || denominator_power > 6) return;
    recording().metre.push_back({recording().now(), numerator, 1 << denominator_power});
}

void on_key_signature(int16_t sharps_or_flats, int16_t minor) {
    recording().keys.push_back(
        {recording().now(), key_from_signature(sharps_or_flats, minor == 1)});
}

// Names as the file has their bytes, for decoding once the track is read;
// lyrics and markers decoded as they come, with their ticks.
void on_text(int16_t kind, const char* bytes, std::size_t size) {
    Recorder& r = recording();
    if (r.tracks.empty()) return;
    TrackFacts& t = r.tracks.back();
    const std::string_view text(bytes, size);
    switch (kind) {
    case 0x03: t.name = std::string(text); return;
    case 0x04: t.instrument = std::string(text); return;
    case 0x05: t.lyrics.push_back({r.now(), tidy_text(decode_text(text))}); return;
    case 0x06: r.markers.push_back({r.now(), tidy_text(decode_text(text))}); return;
    default: return;
    }
}

const event_observer recorder_observer = {
    on_track_begin,    on_note_on,     on_note_off,      on_program_change, on_tempo,
    on_time_signature, on_note_events, on_key_signature, on_text,           on_control,
};

void capture_message(const char* s) {
    std::string m = s;
    while (!m.empty() && (m.back() == '\r' || m.back() == '\n' || m.back() == ' ')) m.pop_back();
    if (!m.empty()) recording().messages.push_back(std::move(m));
}

// The name the core opens. midi_filename holds 99 characters; a longer path
// is reached through a descriptor of ours, which the core opens again.
class CoreFileName {
  public:
    explicit CoreFileName(const std::string& path) {
        std::string name = path;
        if (name.size() >= sizeof midi_filename) {
            fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) throw LoadError(path, std::strerror(errno), std::nullopt);
            name = "/dev/fd/" + std::to_string(fd_);
        }
        std::memcpy(midi_filename, name.c_str(), name.size() + 1);
    }
    ~CoreFileName() {
        if (fd_ >= 0) ::close(fd_);
    }
    CoreFileName(const CoreFileName&) = delete;
    CoreFileName& operator=(const CoreFileName&) = delete;

  private:
    int fd_ = -1;
};

void set_read_settings(const LoadSettings& settings) {
    debug = 0;
    override = settings.override ? 1 : 0;
}

std::string joined(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) {
        if (!out.empty()) out += ' ';
        out += m;
    }
    return out;
}

// Where the reader stood when it stopped: the header, a chunk header, or an
// event inside a track.
std::optional<uint64_t> stop_offset(const Recorder& r, int16_t result) {
    if (result == -1) return 0;
    if (r.tracks.empty()) return sizeof(MIDI_FILE_HEADER);
    const TrackFacts& t = r.tracks.back();
    if (t.declared < 0) return t.data_start;
    return t.data_start + uint64_t(t.declared - std::max<int64_t>(bytes_to_read, 0));
}

void check_read(const std::string& path, const Recorder& r, int16_t result) {
    if (premature_end) {  // whatever the reader said after, the bytes ran out
        std::error_code ec;
        auto size = std::filesystem::file_size(path, ec);
        throw LoadError(path, "the file ends inside track " + std::to_string(r.tracks.size()),
                        ec ? std::nullopt : std::optional<uint64_t>(size));
    }
    if (result == 1 && r.messages.empty()) return;
    std::string problem = r.messages.empty() ? "the reader stopped" : joined(r.messages);
    throw LoadError(path, problem, stop_offset(r, result));
}

// The database gives each track its number and texts.
Track make_track(const TRACK_NODE* t, int number, TrackFacts& facts) {
    Track track;
    track.number = number;
    // The core's texts where the file's bytes were not seen (an empty text
    // is no text there).
    track.name = facts.name ? tidy_text(decode_text(*facts.name)) : t->track_name;
    track.instrument_text =
        facts.instrument ? tidy_text(decode_text(*facts.instrument)) : t->instrument_name;
    track.program = facts.program;
    track.notes = std::move(facts.notes);
    track.lyrics = std::move(facts.lyrics);
    track.controls = std::move(facts.controls);
    return track;
}

// Every note the core counted needs a recorded note, track by track.
void check_stored(const std::string& path, const Recorder& r) {
    std::size_t stored = 0;
    bool each_matches = true;
    std::size_t i = 0;
    for (const TRACK_NODE* t = track_list(); t != nullptr; t = t->next_track, ++i) {
        stored += t->atom_count;
        each_matches =
            each_matches && i < r.tracks.size() && r.tracks[i].notes.size() == t->atom_count;
    }
    if (stored != r.reported || !each_matches)
        throw LoadError(path,
                        "the reader stored " + std::to_string(stored) + " notes but reported " +
                            std::to_string(r.reported),
                        std::nullopt);
}

std::vector<TempoChange> tempo_map(std::vector<TempoChange> tempo) {
    std::stable_sort(tempo.begin(), tempo.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    if (tempo.empty() || tempo.front().tick != 0) tempo.insert(tempo.begin(), TempoChange{});
    return tempo;
}

Song build_song(const std::string& path, Recorder& r) {
    Song song;
    song.file_name = path;
    song.type = int(midi_type);
    // The header's count is an unsigned 16-bit field, which the core widens
    // with sign (its report prints it so): 40,000 tracks are not -25,536.
    song.declared_tracks = int(uint16_t(num_tracks));
    song.division = int(division);
    song.tempo_map = tempo_map(std::move(r.tempo));
    song.time_signatures = std::move(r.metre);
    std::stable_sort(
        song.time_signatures.begin(), song.time_signatures.end(),
        [](const TimeSignature& a, const TimeSignature& b) { return a.tick < b.tick; });
    song.key_signatures = std::move(r.keys);
    song.markers = std::move(r.markers);
    std::stable_sort(song.markers.begin(), song.markers.end(),
                     [](const TimedText& a, const TimedText& b) { return a.tick < b.tick; });
    std::stable_sort(song.key_signatures.begin(), song.key_signatures.end(),
                     [](const KeySignature& a, const KeySignature& b) { return a.tick < b.tick; });
    check_stored(path, r);
    song.tracks.reserve(tracks_stored());
    int number = 1;
    for (const TRACK_NODE* t = track_list(); t != nullptr; t = t->next_track, ++number)
        song.tracks.push_back(make_track(t, number, r.tracks[std::size_t(number - 1)]));
    if (song.type == 1 && !song.tracks.empty() && song.tracks.front().notes.empty())
        song.title = song.tracks.front().name;
    if (song.title.empty()) song.title = std::filesystem::path(path).stem().string();
    return song;
}

// Frees the core's database however the read ends.
struct DatabaseScope {
    DatabaseScope() = default;
    ~DatabaseScope() { free_music_db(); }
    DatabaseScope(const DatabaseScope&) = delete;
    DatabaseScope& operator=(const DatabaseScope&) = delete;
};

std::string offset_text(std::optional<uint64_t> offset) {
    return offset ? "at byte " + std::to_string(*offset) + ": " : "";
}

}  // namespace

LoadError::LoadError(const std::string& file, const std::string& problem,
                     std::optional<uint64_t> offset)
    : std::runtime_error(file + ": " + offset_text(offset) + problem),
      problem_(problem),
      offset_(offset) {}

std::optional<uint64_t> size_of(const std::string& path) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? std::nullopt : std::optional<uint64_t>(size);
}

Song load_song(const std::string& path, const LoadSettings& settings) {
    auto recorder = std::make_unique<Recorder>();  // its key tables are 48 KiB: not for a stack
    Recorder& r = *recorder;
    r.file_size = size_of(path);
    CoreFileName name(path);
    set_read_settings(settings);
    DatabaseScope db;
    reset_run_state();
    int16_t result;
    {
        CoreHooks scope({.observer = &recorder_observer,
                         .end_error = capture_message,
                         .keep_notes = false,
                         .context = &r});
        result = read_music_file();
        r.end_track();
    }
    check_read(path, r, result);
    return build_song(path, r);
}

}  // namespace tabkit
