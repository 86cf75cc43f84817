#pragma once

#include <coroutine>
#include <functional>
#include <vector>

class QObject;

namespace kavru {

// Runs this thread's queued events (posted calls, due timers) until none is
// left or `maxRounds` rounds have run. Does nothing without an event dispatcher.
void drainEvents(int maxRounds = 100000);

// Queues `call` on the event loop of the calling thread; it runs on a later
// loop turn. Calls are run in the order they were posted.
void postToThisThread(std::function<void()> call);

namespace detail {
// Resumes the handles in order, at once while completions nest shallowly;
// past a fixed depth they are queued and run by the outermost call, so long
// chains of completions do not grow the stack.
void resumeInOrder(std::vector<std::coroutine_handle<>> handles);

// A QObject that lives on the calling thread for as long as the thread (or,
// on the main thread, the application object) does: the target of queued calls.
QObject* threadContext();
}  // namespace detail

}  // namespace kavru
