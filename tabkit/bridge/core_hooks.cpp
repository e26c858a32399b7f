/*
 * Swaps the core's hook globals for a scope's calls and restores them when it ends.
 */
#include "tabkit/bridge/core_hooks.h"

#include "tab.h"

namespace tabkit {

namespace {

CoreCalls installed() { return {observer, layout, end_error_hook, keep_atoms != 0, nullptr}; }

void install(const CoreCalls& c) {
    observer = c.observer;
    layout = c.layout;
    end_error_hook = c.end_error;
    keep_atoms = c.keep_notes ? 1 : 0;
}

}  // namespace

CoreHooks::CoreHooks(const CoreCalls& calls) : saved_(installed()) {
    // installed() leaves this null, so the outer context is saved before it is overwritten.
    saved_.context = context_;
    install(calls);
    context_ = calls.context;
}

CoreHooks::~CoreHooks() {
    // Scopes must close innermost first, or stale hooks come back.
    install(saved_);
    context_ = saved_.context;
}

}  // namespace tabkit
