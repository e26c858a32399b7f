// The scratch directory the fuzz targets and their replays work in.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "checks.h"

bool enter_scratch_dir(const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix +
                      "-XXXXXX";
    return mkdtemp(dir.data()) != nullptr && chdir(dir.c_str()) == 0;
}
