// The song model from a file: the core reader fills its database while an
// observer keeps the facts the database has no room for, then the database
// is turned into plain tracks and freed.

#include "tabkit/load.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "tab.h"

namespace tabkit {

namespace {

constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();

// Per-note facts gathered while the file is read, indexed in the order the
// database stores notes (track by track, onset by onset).
struct NoteFacts {
    std::vector<uint8_t> velocity;
    std::vector<uint32_t> length;     // the onset's track_time until the note ends
    std::vector<uint32_t> next_open;  // the queue of sounding notes of one key
};

// Notes still sounding, per channel and pitch: first on, first off.
struct OpenNotes {
    std::array<uint32_t, 16 * 256> head, tail;
    uint32_t sounding = 0;
    OpenNotes() { head.fill(NONE), tail.fill(NONE); }
};

struct TrackFacts {
    int program = -1;
    uint64_t data_start = 0;  // file offset of the chunk's first event byte
    int64_t declared = 0;     // the chunk's length as the reader took it
    std::size_t notes = 0;
};

// What one read records. The observer calls plain functions, so the
// recorder of the read in progress is reached through one pointer.
struct Recorder {
    NoteFacts notes;
    OpenNotes open;
    std::vector<TrackFacts> tracks;
    std::vector<TempoChange> tempo;
    std::vector<TimeSignature> metre;
    std::vector<std::string> messages;
    uint64_t clock = 0;  // the current track's ticks, past 32 bits
    uint32_t last_time = 0;

    Tick now() {
        clock += uint32_t(track_time - last_time);
        last_time = track_time;
        return clock;
    }
    void end_track();
};
Recorder* recording = nullptr;

// Notes never ended last to the end of their track.
void Recorder::end_track() {
    if (open.sounding == 0) return;
    for (std::size_t key = 0; key < open.head.size(); ++key) {
        for (uint32_t i = open.head[key]; i != NONE; i = notes.next_open[i])
            notes.length[i] = track_time - notes.length[i];
        open.head[key] = open.tail[key] = NONE;
    }
    open.sounding = 0;
}

void on_track_begin() {
    Recorder& r = *recording;
    r.end_track();
    TrackFacts t;
    if (!r.tracks.empty()) {
        const TrackFacts& prev = r.tracks.back();
        t.data_start = prev.data_start + uint64_t(std::max<int64_t>(prev.declared, 0)) + 8;
    } else {
        t.data_start = sizeof(MIDI_FILE_HEADER) + sizeof(MIDI_TRACK_HEADER);
    }
    t.declared = bytes_to_read;
    r.tracks.push_back(t);
    r.clock = 0;
    r.last_time = 0;
}

std::size_t key_of(int16_t channel, int16_t note) {
    return std::size_t(channel & 0x0F) << 8 | std::size_t(note & 0xFF);
}

void on_note_on(int16_t channel, int16_t note, int16_t velocity) {
    Recorder& r = *recording;
    auto i = uint32_t(r.notes.velocity.size());
    r.notes.velocity.push_back(uint8_t(velocity));
    r.notes.length.push_back(track_time);
    r.notes.next_open.push_back(NONE);
    std::size_t key = key_of(channel, note);
    if (r.open.tail[key] == NONE)
        r.open.head[key] = i;
    else
        r.notes.next_open[r.open.tail[key]] = i;
    r.open.tail[key] = i;
    r.open.sounding++;
    if (!r.tracks.empty()) r.tracks.back().notes++;
}

void on_note_off(int16_t channel, int16_t note) {
    Recorder& r = *recording;
    std::size_t key = key_of(channel, note);
    uint32_t i = r.open.head[key];
    if (i == NONE) return;  // an off with nothing sounding ends nothing
    r.open.head[key] = r.notes.next_open[i];
    if (r.open.head[key] == NONE) r.open.tail[key] = NONE;
    r.notes.length[i] = track_time - r.notes.length[i];
    r.open.sounding--;
}

void on_program_change(int16_t, int16_t program) {
    if (recording->tracks.empty()) return;
    TrackFacts& t = recording->tracks.back();
    if (t.program < 0) t.program = program & 0x7F;
}

void on_tempo(uint32_t usec_per_quarter) {
    if (usec_per_quarter == 0) return;  // no tempo at all: keep the one in force
    recording->tempo.push_back({recording->now(), usec_per_quarter});
}

void on_time_signature(int16_t numerator, int16_t denominator_power) {
    if (numerator <= 0 || denominator_power < 0 || denominator_power > 6) return;
    recording->metre.push_back({recording->now(), numerator, 1 << denominator_power});
}

const event_observer recorder_observer = {
    on_track_begin, on_note_on, on_note_off, on_program_change, on_tempo, on_time_signature,
};

void capture_message(const char* s) {
    std::string m = s;
    while (!m.empty() && (m.back() == '\r' || m.back() == '\n' || m.back() == ' ')) m.pop_back();
    if (!m.empty()) recording->messages.push_back(std::move(m));
}

// Installs the recorder for one read and puts the core's hooks back after it.
class ReadScope {
  public:
    explicit ReadScope(Recorder& r) : saved_hook_(end_error_hook), saved_observer_(observer) {
        recording = &r;
        end_error_hook = capture_message;
        observer = &recorder_observer;
    }
    ~ReadScope() {
        end_error_hook = saved_hook_;
        observer = saved_observer_;
        recording = nullptr;
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

  private:
    void (*saved_hook_)(const char*);
    const event_observer* saved_observer_;
};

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

// A stored note takes at least three bytes of the file (a delta time and two
// data bytes under running status), so the file's size bounds the note
// count: reserving it up front saves the copies of growing, and pages never
// written are never resident. Capped so a huge file of few notes does not
// claim address space a memory limit would refuse.
void reserve_for(NoteFacts& notes, const std::string& path) {
    constexpr std::uintmax_t kMostReserved = 1 << 24;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return;
    auto n = std::size_t(std::min(size / 3, kMostReserved));
    notes.velocity.reserve(n);
    notes.length.reserve(n);
    notes.next_open.reserve(n);
}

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

Track make_track(const TRACK_NODE* t, int number, const TrackFacts& facts,
                 const NoteFacts& notes, std::size_t& index) {
    Track track;
    track.number = number;
    track.name = t->track_name;
    track.instrument_text = t->instrument_name;
    track.program = facts.program;
    track.notes.reserve(facts.notes);
    Tick tick = 0;
    for (atom_walk w(t); const ATOM_NODE* a = w.next(); ++index) {
        tick += a->dt;
        track.notes.push_back({tick, notes.length[index], a->note, a->channel, notes.velocity[index]});
    }
    return track;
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
    song.declared_tracks = int(num_tracks);
    song.division = int(division);
    song.tempo_map = tempo_map(std::move(r.tempo));
    song.time_signatures = std::move(r.metre);
    std::stable_sort(song.time_signatures.begin(), song.time_signatures.end(),
                     [](const TimeSignature& a, const TimeSignature& b) { return a.tick < b.tick; });
    song.tracks.reserve(tracks_stored());
    std::size_t index = 0;
    int number = 1;
    for (const TRACK_NODE* t = track_list(); t != nullptr; t = t->next_track, ++number)
        song.tracks.push_back(make_track(t, number, r.tracks[std::size_t(number - 1)], r.notes, index));
    if (index != r.notes.velocity.size())
        throw LoadError(path, "the reader stored " + std::to_string(index) + " notes but reported " +
                                  std::to_string(r.notes.velocity.size()), std::nullopt);
    if (song.type == 1 && !song.tracks.empty() && song.tracks.front().notes.empty())
        song.title = song.tracks.front().name;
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

Song load_song(const std::string& path, const LoadSettings& settings) {
    Recorder r;
    reserve_for(r.notes, path);
    CoreFileName name(path);
    set_read_settings(settings);
    DatabaseScope db;
    reset_run_state();
    int16_t result;
    {
        ReadScope scope(r);
        result = read_music_file();
        r.end_track();
    }
    r.notes.next_open = {};  // only the reading needed the queues
    check_read(path, r, result);
    return build_song(path, r);
}

}  // namespace tabkit
