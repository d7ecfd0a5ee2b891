#pragma once
// The message wait: waiting for an object while the calling thread's windows
// (the progress window, a page) keep painting and answering. The executor's
// message-dispatching wait and the launch as the desktop user wait this way.

#include <windows.h>

// What the wait does with a quit message it meets: the caller's loop is not
// the wait's to end, so the quit is either dropped or posted again once the
// wait is over, for the loop that the caller returns to.
enum class QuitMessage { Drop, KeepForTheCaller };

// Waits until the object is signalled while dispatching the calling thread's
// messages, each in the A or W form of the window it is for. Messages are
// only ever taken with PeekMessage(PM_REMOVE), so the wait never blocks in
// the queue while the object is signalled. Returns when the object is
// signalled, or at once when the wait on it fails (an invalid handle); a
// caller that must not go on before the object is signalled waits for it
// again.
void WaitDispatchingMessages(HANDLE object, QuitMessage quit);
