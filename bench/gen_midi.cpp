// Writes large, plausible type-1 Standard MIDI Files for the benchmark: a
// conductor track and instrument tracks (chords, melody, bass, arpeggios) with
// running status, note-offs as velocity-0 note-ons, controllers, program
// changes, pitch bends and text events; or many short tracks.
//
//   gen_midi [--notes N] [--tracks T] [--seed S] [--division D] out.mid
//   gen_midi --short-tracks N [--notes-per-track K] [--seed S] out.mid
//   gen_midi --empty-tracks N out.mid
//
// The note count is the number of note-ons with a non-zero velocity, the
// notes a reader stores. Output depends only on the arguments.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "seeded_rng.h"

namespace {

// One MTrk chunk being written. Channel messages use running status; meta
// events cancel it, as the file format asks, so the next status is explicit.
class TrackWriter {
  public:
    void channel(uint32_t dt, uint8_t status, uint8_t a) {
        start(dt, status);
        bytes_.push_back(a);
    }
    void channel(uint32_t dt, uint8_t status, uint8_t a, uint8_t b) {
        start(dt, status);
        bytes_.push_back(a);
        bytes_.push_back(b);
    }
    void meta(uint32_t dt, uint8_t type, const std::string& data) {
        vlq(dt);
        bytes_.push_back(0xFF);
        bytes_.push_back(type);
        vlq(uint32_t(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        running_ = 0;
    }
    void end(uint32_t dt) { meta(dt, 0x2F, ""); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    void start(uint32_t dt, uint8_t status) {
        vlq(dt);
        if (status != running_) bytes_.push_back(status);
        running_ = status;
    }
    void vlq(uint32_t n) { append(bytes_, {::vlq(n)}); }

    std::vector<uint8_t> bytes_;
    uint8_t running_ = 0;
};

// A chord as a root pitch class and intervals; voiced in the guitar's range.
struct Chord {
    int root;
    int intervals[4];
    int size;
};
constexpr Chord kChords[] = {
    {0, {0, 4, 7, 12}, 4}, {9, {0, 3, 7, 12}, 4}, {5, {0, 4, 7, 0}, 3},  {7, {0, 4, 7, 10}, 4},
    {4, {0, 3, 7, 0}, 3},  {2, {0, 4, 7, 0}, 3},  {2, {0, 3, 7, 10}, 4}, {11, {0, 3, 6, 0}, 3},
};
constexpr int kChordCount = int(sizeof kChords / sizeof kChords[0]);
constexpr int kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
const char* const kLyrics[] = {"la", "oh", "yeah", "night", "go", "down", "the", "road"};
const char* const kSections[] = {"Intro", "Verse", "Chorus", "Bridge", "Solo", "Outro"};

struct Song {
    uint32_t division;
    int bars_per_chord = 1;
    std::vector<int> progression;  // one chord per bar, cycled
};

// Shared note-writing state of one instrument track: tick of the last event
// written, so onsets and their note-offs interleave in time order.
struct Voice {
    TrackWriter& w;
    uint8_t channel;
    uint64_t written = 0;  // notes stored so far
    uint64_t quota;
    uint32_t pending = 0;  // ticks since the last event

    bool full() const { return written >= quota; }
    // Strikes the notes together, holds them for hold ticks, then releases
    // them with velocity-0 note-ons. Stops early once the quota is reached.
    void strike(const int* notes, int count, uint8_t velocity, uint32_t hold) {
        int struck = 0;
        for (int i = 0; i < count && !full(); ++i, ++struck, ++written) {
            w.channel(i == 0 ? pending : 0, uint8_t(0x90 | channel), uint8_t(notes[i]), velocity);
        }
        pending = 0;
        for (int i = 0; i < struck; ++i) {
            w.channel(i == 0 ? hold : 0, uint8_t(0x90 | channel), uint8_t(notes[i]), 0);
        }
    }
    void rest(uint32_t ticks) { pending += ticks; }
    void after_touch(uint8_t note, uint8_t value) { two(0xA0, note, value); }
    void control(uint8_t type, uint8_t value) { two(0xB0, type, value); }
    void program(uint8_t number) { one(0xC0, number); }
    void pressure(uint8_t value) { one(0xD0, value); }
    void bend(uint8_t lsb, uint8_t msb) { two(0xE0, lsb, msb); }
    void lyric(const char* text) {
        w.meta(pending, 0x05, text);
        pending = 0;
    }

  private:
    void one(uint8_t kind, uint8_t a) {
        w.channel(pending, uint8_t(kind | channel), a);
        pending = 0;
    }
    void two(uint8_t kind, uint8_t a, uint8_t b) {
        w.channel(pending, uint8_t(kind | channel), a, b);
        pending = 0;
    }
};

int chord_note(const Chord& c, int i, int base) {
    return base + (c.root + c.intervals[i]) % 12 + (c.intervals[i] >= 12 ? 12 : 0);
}

// Strummed chords, on the beat or on eighths, with the odd sustain pedal
// and volume swell.
void rhythm_bar(Voice& v, Rng& rng, const Chord& c, uint32_t div) {
    int notes[4];
    for (int i = 0; i < c.size; ++i) notes[i] = chord_note(c, i, 52);
    bool eighths = rng.chance(40);
    int hits = eighths ? 8 : 4;
    uint32_t step = eighths ? div / 2 : div;
    if (rng.chance(25)) v.control(64, 127);  // sustain pedal
    for (int h = 0; h < hits && !v.full(); ++h) {
        uint8_t vel = uint8_t(h % 2 == 0 ? 96 : 72);
        uint32_t hold = step * 3 / 4;
        v.strike(notes, c.size, vel, hold);
        v.rest(step - hold);
        if (rng.chance(5)) v.control(11, uint8_t(60 + rng.below(60)));  // expression
    }
    if (rng.chance(25)) v.control(64, 0);
}

// A scale melody that moves by steps and small leaps, with bends, the odd
// note out of reach of the neck and a lyric now and then.
void lead_bar(Voice& v, Rng& rng, int& degree, uint32_t div) {
    uint32_t left = 4 * div;
    while (left > 0 && !v.full()) {
        static const uint32_t lengths[] = {4, 2, 2, 1, 1, 1};  // in sixteenths
        uint32_t len = lengths[rng.below(6)] * div / 4;
        if (len > left) len = left;
        degree += rng.below(5) - 2;
        if (degree < 0) degree = 2;
        if (degree > 27) degree = 25;
        int note = 55 + 12 * (degree / 7) + kMajorScale[degree % 7];
        if (rng.chance(1)) note += 24;  // beyond the highest fret
        if (rng.chance(3)) v.lyric(kLyrics[rng.below(8)]);
        v.strike(&note, 1, uint8_t(80 + rng.below(40)), len - len / 8);
        if (rng.chance(8)) {  // bend up and back
            v.bend(0x00, 0x50);
            v.bend(0x00, 0x40);
        }
        if (rng.chance(2)) v.after_touch(uint8_t(note), 40);
        v.rest(len / 8);
        left -= len;
    }
}

// Roots and fifths, some of them below the lowest open string.
void bass_bar(Voice& v, Rng& rng, const Chord& c, uint32_t div) {
    for (int beat = 0; beat < 4 && !v.full(); ++beat) {
        int note = 40 + c.root + (beat == 2 ? 7 : 0);
        if (note > 52 && rng.chance(50)) note -= 12;
        if (rng.chance(10)) v.pressure(uint8_t(rng.below(128)));
        v.strike(&note, 1, 100, div - div / 10);
        v.rest(div / 10);
    }
}

// Broken chords in sixteenths, up and down.
void arpeggio_bar(Voice& v, Rng& rng, const Chord& c, uint32_t div) {
    (void)rng;
    uint32_t step = div / 4;
    for (int i = 0; i < 16 && !v.full(); ++i) {
        int k = i % (2 * c.size - 2 > 0 ? 2 * c.size - 2 : 1);
        if (k >= c.size) k = 2 * c.size - 2 - k;
        int note = chord_note(c, k, 60);
        v.strike(&note, 1, 70, step);
    }
}

enum Role { RHYTHM, LEAD, BASS, ARPEGGIO };
constexpr const char* kRoleName[] = {"Rhythm Guitar", "Lead Guitar", "Bass", "Arpeggio"};
constexpr uint8_t kRoleProgram[] = {25, 29, 33, 24};
constexpr int kRoleShare[] = {45, 25, 12, 18};  // percent of the notes, by role

// Channels 0 to 15 except 9, which players keep for drums.
uint8_t melodic_channel(uint64_t n) {
    uint8_t c = uint8_t(n % 15);
    return c >= 9 ? uint8_t(c + 1) : c;
}

std::vector<uint8_t> conductor_track(uint64_t bars, uint32_t div, int n) {
    TrackWriter w;
    w.meta(0, 0x03, "Benchmark Song " + std::to_string(n));
    w.meta(0, 0x02, "(c) Generated for benchmarking");
    w.meta(0, 0x01, "Plausible but generated music");
    w.meta(0, 0x58, std::string("\x04\x02\x18\x08", 4));
    w.meta(0, 0x59, std::string("\x00\x00", 2));
    w.meta(0, 0x51, std::string("\x07\xA1\x20", 3));  // 120 quarter notes a minute
    uint32_t pending = 0;
    for (uint64_t bar = 0; bar < bars; ++bar) {
        if (bar % 16 == 0) {
            w.meta(pending, 0x06, kSections[(bar / 16) % 6]);
            pending = 0;
        }
        pending += 4 * div;
    }
    w.end(pending);
    return w.bytes();
}

std::vector<uint8_t> instrument_track(Role role, uint8_t channel, uint64_t quota, const Song& song,
                                      Rng& rng, uint64_t* bars_used) {
    TrackWriter w;
    w.meta(0, 0x03, kRoleName[role]);
    w.meta(0, 0x04, std::string("Guitar ") + std::to_string(channel + 1));
    Voice v{w, channel, 0, quota};
    v.program(kRoleProgram[role]);
    v.control(7, 100);                                // volume
    v.control(10, uint8_t(16 + 24 * (channel % 5)));  // pan
    int degree = 7;
    uint64_t bar = 0;
    for (; !v.full(); ++bar) {
        const Chord& c = kChords[song.progression[(bar / uint64_t(song.bars_per_chord)) %
                                                  song.progression.size()]];
        if (bar % 64 == 63) {  // a change of sound between sections
            v.program(uint8_t(kRoleProgram[role] + rng.below(4)));
        }
        switch (role) {
        case RHYTHM: rhythm_bar(v, rng, c, song.division); break;
        case LEAD: lead_bar(v, rng, degree, song.division); break;
        case BASS: bass_bar(v, rng, c, song.division); break;
        case ARPEGGIO: arpeggio_bar(v, rng, c, song.division); break;
        }
    }
    w.end(v.pending);
    *bars_used = bar;
    return w.bytes();
}

// A short phrase: a name, a program change and a few notes.
std::vector<uint8_t> short_track(int index, uint64_t notes, uint32_t div, Rng& rng) {
    TrackWriter w;
    w.meta(0, 0x03, "Part " + std::to_string(index));
    Voice v{w, melodic_channel(uint64_t(index)), 0, notes};
    v.program(uint8_t(rng.below(128)));
    const Chord& c = kChords[rng.below(kChordCount)];
    for (uint64_t i = 0; !v.full(); ++i) {
        int note = chord_note(c, int(i % uint64_t(c.size)), 52 + 12 * rng.below(2));
        v.strike(&note, 1, 90, div / 2);
        v.rest(div / 2);
    }
    w.end(v.pending);
    return w.bytes();
}

bool write_file(const char* name, uint32_t ntracks, uint32_t div,
                const std::vector<std::vector<uint8_t>>& tracks, uint64_t* size) {
    // The tracks go out one by one: a large file is never whole in memory.
    const Bytes head = smf(1, uint16_t(div), {}, uint16_t(ntracks));
    std::FILE* fp = std::fopen(name, "wb");
    if (!fp) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), fp) == head.size();
    *size = head.size();
    for (const auto& t : tracks) {
        const Bytes chunk = track_with_length(uint32_t(t.size()), {});
        ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), fp) == chunk.size();
        ok = ok && std::fwrite(t.data(), 1, t.size(), fp) == t.size();
        *size += chunk.size() + t.size();
    }
    return std::fclose(fp) == 0 && ok;
}

int usage() {
    std::fputs(
        "usage: gen_midi [--notes N] [--tracks T] [--seed S] [--division D] out.mid\n"
        "       gen_midi --short-tracks N [--notes-per-track K] [--seed S] [--division D] out.mid\n"
        "       gen_midi --empty-tracks N [--division D] out.mid\n"
        "  --notes N            notes in all, default 100000\n"
        "  --tracks T           instrument tracks besides the conductor track, 1..64, default 4\n"
        "  --short-tracks N     N tracks (1..65535) of a few notes each instead\n"
        "  --notes-per-track K  notes of each short track, default 4\n"
        "  --empty-tracks N     N track chunks (1..65535) of no bytes at all instead\n"
        "  --division D         ticks per quarter note, 24..32767, default 480\n",
        stderr);
    return 2;
}

bool parse_number(const char* s, uint64_t lo, uint64_t hi, uint64_t* out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (*s == '\0' || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t notes = 100000, tracks = 4, seed = 1, division = 480, short_tracks = 0, per_track = 4,
             empty_tracks = 0;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        bool ok = true;
        if (a == "--notes" && has_value)
            ok = parse_number(argv[++i], 1, 100000000, &notes);
        else if (a == "--tracks" && has_value)
            ok = parse_number(argv[++i], 1, 64, &tracks);
        else if (a == "--seed" && has_value)
            ok = parse_number(argv[++i], 0, UINT64_MAX, &seed);
        else if (a == "--division" && has_value)
            ok = parse_number(argv[++i], 24, 32767, &division);
        else if (a == "--short-tracks" && has_value)
            ok = parse_number(argv[++i], 1, 65535, &short_tracks);
        else if (a == "--empty-tracks" && has_value)
            ok = parse_number(argv[++i], 1, 65535, &empty_tracks);
        else if (a == "--notes-per-track" && has_value)
            ok = parse_number(argv[++i], 0, 1000, &per_track);
        else if (a[0] != '-' && !out)
            out = argv[i];
        else
            return usage();
        if (!ok) {
            std::fprintf(stderr, "gen_midi: bad value for %s\n", a.c_str());
            return usage();
        }
    }
    if (!out) return usage();

    Rng rng{seed};
    Song song{uint32_t(division), 1, {}};
    for (int i = 0; i < 8; ++i) song.progression.push_back(rng.below(kChordCount));
    std::vector<std::vector<uint8_t>> chunks;
    uint64_t stored = 0;
    if (empty_tracks > 0) {
        // What a track costs the converter with nothing in it: eight bytes of file each.
        chunks.assign(empty_tracks, {});
    } else if (short_tracks > 0) {
        // The conductor track is one of the N, so the header's 16-bit count holds N.
        chunks.push_back(conductor_track(1, song.division, 0));
        for (uint64_t t = 1; t < short_tracks; ++t)
            chunks.push_back(short_track(int(t), per_track, song.division, rng));
        stored = per_track * (short_tracks - 1);
    } else {
        std::vector<std::vector<uint8_t>> parts;
        uint64_t bars = 0, share_sum = 0;
        for (uint64_t t = 0; t < tracks; ++t) share_sum += uint64_t(kRoleShare[t % 4]);
        for (uint64_t t = 0; t < tracks; ++t) {
            uint64_t quota =
                t + 1 == tracks ? notes - stored : notes * uint64_t(kRoleShare[t % 4]) / share_sum;
            uint64_t used = 0;
            parts.push_back(
                instrument_track(Role(t % 4), melodic_channel(t), quota, song, rng, &used));
            stored += quota;
            if (used > bars) bars = used;
        }
        chunks.push_back(conductor_track(bars, song.division, int(seed)));
        for (auto& p : parts) chunks.push_back(std::move(p));
    }
    uint64_t size = 0;
    if (!write_file(out, uint32_t(chunks.size()), song.division, chunks, &size)) {
        std::fprintf(stderr, "gen_midi: cannot write %s\n", out);
        return 1;
    }
    std::printf("%s: %zu tracks, %llu notes, %llu bytes\n", out, chunks.size(),
                (unsigned long long)stored, (unsigned long long)size);
    return 0;
}
