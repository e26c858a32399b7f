// Which instrument's tab each track gets: the one --instrument or --tuning
// names for every track, else each track's own by its program.

#pragma once

#include <optional>

#include "options.h"
#include "tabkit/model/song.h"
#include "tabkit/model/tuning.h"

namespace korvala {

class InstrumentChoice {
  public:
    // Checks --instrument and --tuning. Throws UsageError naming the option.
    explicit InstrumentChoice(const Options& options);

    // The tuning a track is placed and written for, at sounding pitch: by
    // its program when none is given (basses bass, banjo banjo, else guitar;
    // no program and notes that only a bass holds, bass).
    const tabkit::Tuning& tuning_for(const tabkit::Track& track) const;

    // The tuning the writers name for the whole song: the one given, or
    // the guitar's.
    const tabkit::Tuning& song_tuning() const { return fixed_ ? *fixed_ : guitar_; }

    bool automatic() const { return !fixed_; }

  private:
    std::optional<tabkit::Tuning> fixed_;
    tabkit::Tuning guitar_;
};

// The playable placement's hand for an instrument: --max-fret and --max-span
// when given, else the instrument's own.
int max_fret_for(const Fingering& f, const tabkit::Tuning& tuning);
int max_span_for(const Fingering& f, const tabkit::Tuning& tuning);

}  // namespace korvala
