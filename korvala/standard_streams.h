// Descriptors 0 to 2 open before anything else is: a program started with
// one of them closed would otherwise hand that number to the first file it
// opens, and its messages (or its input) would go there.

#pragma once

namespace korvala {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Call
// first in main. False when one could not be opened (then nothing is safe).
bool open_standard_streams();

}  // namespace korvala
