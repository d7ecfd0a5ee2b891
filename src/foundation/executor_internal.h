#pragma once
// Internals of the executor: the wait that keeps the caller's windows
// answering, which the launch as the desktop user uses too.

#include <windows.h>

namespace executor_internal {

// Waits for the object while dispatching the calling thread's messages, so
// that its windows (the progress window, a page) keep painting and
// answering. Messages are only ever taken with PeekMessage(PM_REMOVE), in
// the A or W form of the window they are for, so the wait never blocks in
// the queue while the object is signalled. A quit message met meanwhile is
// taken off the queue: dropped, since the caller's loop is not ours to end,
// or with keepQuit posted again once the wait is over, for the loop that the
// caller returns to.
void waitDispatchingMessages(HANDLE object, bool keepQuit);

}  // namespace executor_internal
