// The runtime without threads (the web page): one thread, the caller's, does
// every stage; the pieces and stretches go through the same code as on the
// desktop.

#include "tabkit/runtime/helpers.h"
#include "tabkit/runtime/parallel.h"

namespace tabkit {

void set_thread_budget(unsigned) {}

unsigned thread_budget() { return 1; }

void start_helpers() {}

namespace detail {

void with_helpers(std::size_t, const std::function<void()>&, const std::function<void()>& caller) {
    caller();
}

}  // namespace detail

}  // namespace tabkit
