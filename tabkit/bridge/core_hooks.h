// The one way up from the core into this code.
//
// The core calls out through globals of tab.h: `observer` as it reads a file
// (each event the report does not keep), `layout` as it prints a track (which
// notes, and on which strings), `end_error_hook` where it would stop on an
// error; and `keep_atoms` says whether its database keeps a track's notes or
// only counts them. They are plain function pointers that take nothing of
// ours, so what they work on (a recording, a layout) is the scope's context.
//
// A CoreHooks scope is the only thing that sets them: it installs all of
// them for what it encloses (a member left out is null, or keeps the notes)
// and puts back what was there before, so one scope may open inside another.
// The core's globals are the process's, not a thread's: one scope at a time
// per process, opened and closed on the thread that runs the core.

#pragma once

struct event_observer;
struct layout_hooks;

namespace tabkit {

struct CoreCalls {
    const event_observer* observer = nullptr;
    const layout_hooks* layout = nullptr;
    void (*end_error)(const char* message) = nullptr;
    bool keep_notes = true;   // false: the database counts the notes, the observer keeps them
    void* context = nullptr;  // what the calls work on: CoreHooks::context<T>()
};

class CoreHooks {
  public:
    explicit CoreHooks(const CoreCalls& calls);
    ~CoreHooks();
    CoreHooks(const CoreHooks&) = delete;
    CoreHooks& operator=(const CoreHooks&) = delete;

    // The context of the innermost scope, for the plain functions the core calls.
    template <class T>
    static T& context() {
        return *static_cast<T*>(context_);
    }

  private:
    static inline void* context_ = nullptr;
    CoreCalls saved_;
};

}  // namespace tabkit
