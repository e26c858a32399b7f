// The scratch directory the fuzz targets and their replays work in.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "checks.h"

namespace {
// Empty until make_scratch_dir succeeds, then unchanged; the exit cleanup and InScratchDir both
// read it.
std::string scratch;
}  // namespace

bool make_scratch_dir(const char* prefix) {
    if (!scratch.empty()) return true;
    std::error_code ec;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) return false;
    // mkdtemp replaces the six X in place, so it needs a writable buffer; scratch is set only once
    // the folder exists.
    std::string dir = (tmp / prefix).string() + "-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) return false;
    scratch = dir;
    // Registered once, as later calls return at the top.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    return true;
}

InScratchDir::InScratchDir()
    : previous_(open(".", O_RDONLY | O_DIRECTORY)),
      ok_(previous_ >= 0 && !scratch.empty() && chdir(scratch.c_str()) == 0) {}

InScratchDir::~InScratchDir() {
    if (previous_ < 0) return;
    // Only a successful chdir has to be undone.
    if (ok_ && fchdir(previous_) != 0) std::abort();  // later file names would mislead
    close(previous_);
}
