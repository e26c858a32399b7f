// The few facts the song records answer themselves.

#include "tabkit/model/song.h"

#include <algorithm>

namespace tabkit {

bool Track::has_drums() const {
    return std::any_of(notes.begin(), notes.end(), [](const Note& n) { return n.channel == 9; });
}

}  // namespace tabkit
