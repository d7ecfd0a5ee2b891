#pragma once
// A shell for the launch as the desktop user. Windows gives every
// interactive session its shell's window (GetShellWindow, explorer.exe's),
// and the launch starts nothing without it; Wine here gives none. So the
// tests give the launch a shell of this session through its seam: this
// process stands for the shell's process, whose session is looked up for
// real.

#include <windows.h>

#include "foundation/desktop_user_launch_internal.h"

namespace testutil {

// hooks, with a shell of this session.
inline desktop_user_launch_internal::DesktopUserHooks withSessionShell(
    desktop_user_launch_internal::DesktopUserHooks hooks = {}) {
    hooks.shellWindowProcess = [] { return GetCurrentProcessId(); };
    return hooks;
}

// The real launch (explorer.exe, the common data folder) with a shell of
// this session, from the first call on for the rest of the process: a
// launch that an earlier test queued may still read the hooks.
inline void giveSessionShell() {
    static const bool given = [] {
        desktop_user_launch_internal::setDesktopUserHooksForTesting(withSessionShell());
        return true;
    }();
    (void)given;
}

}  // namespace testutil
