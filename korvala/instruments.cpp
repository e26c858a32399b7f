// The instrument rule. A tuning given is a statement about the instrument,
// so it holds for every track; only when nothing is given does each track's
// program decide, and a program names few fretted instruments: the basses
// and the banjo. Everything else, pianos and strings included, gets the
// guitar it always got, but for a track with no program that --list calls a
// bass by its notes.

#include "instruments.h"

#include <stdexcept>
#include <string>

#include "errors.h"
#include "list.h"

namespace korvala {

namespace {

const tabkit::Instrument& named_instrument(const std::string& name) {
    try {
        return tabkit::instrument_named(name);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--instrument: ") + e.what());
    }
}

tabkit::Tuning given_tuning(const std::string& text, const tabkit::Instrument* instrument) {
    try {
        return tabkit::parse_tuning(text, instrument);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string("--tuning: ") + e.what());
    }
}

}  // namespace

InstrumentChoice::InstrumentChoice(const Options& o) : guitar_(tabkit::named_tunings().front()) {
    const tabkit::Instrument* instrument =
        o.instrument ? &named_instrument(*o.instrument) : nullptr;
    if (o.tuning)
        fixed_ = given_tuning(*o.tuning, instrument);
    else if (instrument)
        fixed_ = instrument->tunings.front();
}

const tabkit::Tuning& InstrumentChoice::tuning_for(const tabkit::Track& track) const {
    if (fixed_) return *fixed_;
    // A track with no program whose notes lie below the guitar and suit a
    // bass (the --list part "bass?") is the bass line.
    if (track.program < 0 && part_kind(track) == "bass?")
        return tabkit::instrument_named("bass").tunings.front();
    return tabkit::instrument_for_program(track.program).tunings.front();
}

int max_fret_for(const Fingering& f, const tabkit::Tuning& tuning) {
    return f.max_fret_given ? f.max_fret : tabkit::instrument_of(tuning).max_fret;
}

int max_span_for(const Fingering& f, const tabkit::Tuning& tuning) {
    return f.max_span_given ? f.max_span : tabkit::instrument_of(tuning).max_span;
}

}  // namespace korvala
