// Descriptors 0 to 2 open before anything else is: a program started with
// one of them closed would otherwise get it back from its first open(), and
// its messages on standard error would land in the output file.

#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace korvala {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. False
// when one could not be opened: then nothing should be opened or written.
inline bool open_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the lower ones are open.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    return true;
}

}  // namespace korvala
