// korvala's own options in the classic report: the tracks and channels it
// lays out, --merge, the playable placement and --stats, through the
// layout hooks of the core's track printer.

#pragma once

#include <array>
#include <cstdio>
#include <vector>

#include "options.h"
#include "tabkit/bridge/core_hooks.h"
#include "tabkit/model/song.h"

namespace korvala {

// Whether the options ask the report for more than the driver does alone.
bool needs_classic_layout(const Options& options);

class ClassicLayout {
  public:
    // Reads the file and applies the track and channel choice (a UsageError
    // names a track or channel the file lacks). strings: the report's open
    // strings low to high, before capo and transposition.
    ClassicLayout(const Options& options, const std::array<int, 6>& strings);
    ClassicLayout(const ClassicLayout&) = delete;
    ClassicLayout& operator=(const ClassicLayout&) = delete;

    // The chosen tracks that still hold notes, for --transpose auto.
    std::vector<const tabkit::Track*> chosen() const;

    // Makes the columns and, for --fingering playable, the placement of the
    // notes as the report will read them, raised by semitones.
    void prepare(int semitones);

    // The layout hooks for one driver run, to open a CoreHooks scope with.
    tabkit::CoreCalls core_calls();

    // The --stats block in the report's line style, one line per printed track.
    void write_stats(std::FILE* out);

    // The hooks' side, public for the plain functions the core calls.
    int16_t print_track(uint32_t index);
    int16_t lay_note(uint32_t* dt);
    int16_t place(int16_t placed, int16_t* string, int16_t* fret);

  private:
    enum Role : uint8_t { Dropped, Starts, Joins };  // a stored note's part in its column
    struct TrackPlan {
        std::vector<Role> roles;                    // per stored note of the track
        std::vector<tabkit::Column> columns;        // over the kept notes
        std::vector<tabkit::Placement> placements;  // per kept note
    };

    void finish_classic_placement();

    const Options& options_;
    tabkit::Tuning tuning_;         // the report's strings, low to high
    tabkit::Song song_;             // its tracks hold only the kept notes
    std::vector<TrackPlan> plans_;  // per track of the file
    bool playable_ = false;
    // Where the printer is.
    TrackPlan* track_ = nullptr;
    std::size_t stored_ = 0, kept_ = 0, current_ = 0;
    uint32_t carried_ = 0;  // ticks of notes left out or merged, owed to the next column
};

}  // namespace korvala
