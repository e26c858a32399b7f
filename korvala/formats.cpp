// The own formats share everything up to the writer: reading, track choice,
// transposition, columns and placement happen once in convert().

#include "formats.h"

#include <stdexcept>

#include "convert.h"
#include "errors.h"
#include "tabkit/musicxml.h"

namespace korvala {

namespace {

void refuse_classic_only(const Options& o) {
    auto refuse = [](const char* option) {
        throw UsageError(std::string(option) + ": only with --format classic");
    };
    const ClassicSettings& c = o.classic;
    if (c.channel_line) refuse("--channel-line");
    if (c.marker_line) refuse("--marker-line");
    if (c.analyse) refuse("--analyse");
    if (c.raw) refuse("--raw");
    if (c.fit) refuse("--fit");
    if (c.trace) refuse("--trace");
    if (c.no_tab) refuse("--no-tab");
    if (c.columns) refuse("--columns");
    if (o.tuning) refuse("--tuning");
}

void write_musicxml(const Options& o, const Converted& c, std::ostream& out) {
    tabkit::MusicXmlOptions x;
    x.tuning = c.tuning;
    x.capo = c.capo;
    x.transpose = 0;  // convert() moved the notes already
    x.notation = o.notation;
    x.grid = o.grid;
    tabkit::write_musicxml(out, c.song, c.tabs, x);
}

}  // namespace

void check_own_format_options(const Options& o) {
    refuse_classic_only(o);
    if (o.format != Format::MusicXml && (o.notation || o.grid != 0))
        throw UsageError(std::string(o.notation ? "--notation" : "--grid") + ": only with --format musicxml");
}

Written write_own_format(const Options& o, std::ostream& out) {
    Converted c = convert(o, tabkit::Tuning{});
    try {
        write_musicxml(o, c, out);
    } catch (const std::runtime_error& e) {
        throw ConversionError(o.input + ": " + e.what());
    }
    out.flush();
    Written w;
    w.tracks = int(c.tabs.size());
    for (const tabkit::TabTrack& t : c.tabs)
        for (const tabkit::Placement& p : t.placements) (p.placed() ? w.placed : w.unplaced)++;
    return w;
}

}  // namespace korvala
