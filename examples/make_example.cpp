// Writes the example song: a type-1 file with a chord track and a melody,
// running status, note-offs as velocity-0 note-ons, a program change and texts.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "midi_bytes.h"

namespace {

void put_text(Bytes& out, uint8_t type, const std::string& text) {
    append(out, {{0x00}, meta_text(type, text)});
}

struct Onset {
    uint32_t dt;  // ticks after the previous onset
    std::vector<uint8_t> notes;
};

struct Event {
    uint32_t time;
    uint8_t note, velocity;
};

// Each onset sounds its notes for `hold` ticks. One status byte for the
// whole track: everything after it rides on running status.
Bytes notes_track(const std::string& name, uint8_t channel, uint8_t program,
                  const std::vector<Onset>& onsets, uint32_t hold) {
    std::vector<Event> events;
    uint32_t time = 0;
    for (const Onset& o : onsets) {
        time += o.dt;
        for (uint8_t n : o.notes) {
            events.push_back({time, n, 90});
            events.push_back({time + hold, n, 0});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.time < b.time || (a.time == b.time && a.velocity < b.velocity);
    });

    Bytes ev;
    put_text(ev, 0x03, name);
    ev.insert(ev.end(), {0x00, uint8_t(0xC0 | channel), program});
    ev.insert(ev.end(), {0x00, uint8_t(0xB0 | channel), 7, 100});
    uint32_t now = 0;
    bool first = true;
    for (const Event& e : events) {
        append(ev, {vlq(e.time - now)});
        now = e.time;
        if (first) ev.push_back(uint8_t(0x90 | channel));
        first = false;
        ev.insert(ev.end(), {e.note, e.velocity});
    }
    ev.insert(ev.end(), {0x00, 0xFF, 0x2F, 0x00});
    return ev;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "example.mid";
    const uint32_t q = 96;  // ticks per quarter note

    Bytes conductor;
    put_text(conductor, 0x03, "Example Song");
    put_text(conductor, 0x02, "Written by the project's example generator");
    conductor.insert(conductor.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
    conductor.insert(conductor.end(), {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
    conductor.insert(conductor.end(), {0x00, 0xFF, 0x2F, 0x00});

    // C, Am, F, G: one chord a bar, struck on the first beat.
    std::vector<Onset> chords = {{0, {60, 64, 67}},
                                 {4 * q, {57, 64, 69, 72}},
                                 {4 * q, {53, 57, 60, 65}},
                                 {4 * q, {55, 59, 62, 67}},
                                 {4 * q, {60, 64, 67, 72}}};
    std::vector<Onset> melody;
    const uint8_t tune[] = {64, 67, 72, 67, 69, 72, 76, 72, 65, 69, 72, 69, 67, 71, 74, 71, 72};
    for (std::size_t i = 0; i < sizeof tune; i++) melody.push_back({i == 0 ? 0 : q, {tune[i]}});

    const Bytes file =
        smf(1, q,
            {track(conductor), track(notes_track("Rhythm Guitar", 0, 25, chords, 3 * q)),
             track(notes_track("Lead Guitar", 1, 27, melody, q / 2))});

    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) {
        std::fprintf(stderr, "make_example: can't write %s\n", path);
        return 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
