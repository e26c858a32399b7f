// The few facts the song records answer themselves.

#include <algorithm>

#include "tabkit/model/meter.h"
#include "tabkit/model/song.h"

namespace tabkit {

bool Track::has_drums() const {
    return std::any_of(notes.begin(), notes.end(), [](const Note& n) { return n.channel == 9; });
}

double Song::seconds_at(Tick tick) const { return TempoCursor(*this).seconds_at(tick); }

}  // namespace tabkit
