// What parallel.cpp asks of the build's threads: threads.cpp where there are
// some, serial.cpp for the web page, which runs on the browser's one thread.

#pragma once

#include <cstddef>
#include <functional>

namespace tabkit::detail {

// Runs caller() on this thread while up to `helpers` threads each run
// helper() once, and returns when all have; the work must be shared so that
// caller() alone gets through it, as it does without threads. helper
// catches its own exceptions.
void with_helpers(std::size_t helpers, const std::function<void()>& helper,
                  const std::function<void()>& caller);

}  // namespace tabkit::detail
