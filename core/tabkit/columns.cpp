// Columns of a track: runs of notes that start together, or close enough
// together to be one chord played by a human hand.

#include "tabkit/columns.h"

#include <cstddef>

namespace tabkit {

namespace {

// Seconds at ticks that never go back, walking the tempo map once.
class Clock {
  public:
    explicit Clock(const Song& song) : song_(song) {
        if (song.division < 0) {  // SMPTE: frames a second and ticks a frame
            int fps = -int(int8_t(uint16_t(song.division) >> 8));
            int per_frame = song.division & 0xFF;
            smpte_ticks_per_second_ = double(fps) * per_frame;
        }
    }

    double seconds(Tick tick) {
        if (song_.division == 0) return double(tick);  // no time base: only equal ticks merge
        if (smpte_ticks_per_second_ > 0) return double(tick) / smpte_ticks_per_second_;
        const auto& map = song_.tempo_map;
        while (next_ < map.size() && map[next_].tick <= tick) {
            base_seconds_ += span(base_tick_, map[next_].tick);
            base_tick_ = map[next_].tick;
            usec_ = map[next_].usec_per_quarter;
            ++next_;
        }
        return base_seconds_ + span(base_tick_, tick);
    }

  private:
    double span(Tick from, Tick to) const {
        return double(to - from) * usec_ / 1e6 / song_.division;
    }

    const Song& song_;
    double smpte_ticks_per_second_ = 0;
    std::size_t next_ = 0;
    Tick base_tick_ = 0;
    double base_seconds_ = 0;
    double usec_ = 500000;
};

}  // namespace

std::vector<Column> make_columns(const Song& song, const Track& track, double merge_ms) {
    std::vector<Column> columns;
    const auto& notes = track.notes;
    Clock clock(song);
    double window = merge_ms / 1000;
    double first_seconds = 0;
    for (uint32_t i = 0; i < notes.size(); ++i) {
        bool joins = false;
        if (!columns.empty()) {
            const Note& first = notes[columns.back().first];
            if (notes[i].start == first.start)
                joins = true;
            else if (window > 0)
                joins = clock.seconds(notes[i].start) - first_seconds <= window + 1e-9;
        }
        if (joins) {
            columns.back().count++;
            continue;
        }
        if (window > 0) first_seconds = clock.seconds(notes[i].start);
        columns.push_back({i, 1});
    }
    return columns;
}

}  // namespace tabkit
