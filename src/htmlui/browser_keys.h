#pragma once
// The keys that the system's web browser control runs as browser shortcuts of
// its own unless its host claims them first (IDocHostUIHandler::
// TranslateAccelerator answering S_OK). A page of ours is a dialog: none of
// them may act there.

#include <windows.h>

namespace ui {

// The modifier keys down when a key message was taken from the queue.
struct KeyModifiers {
    bool control = false;
    bool alt = false;
};

// The modifiers of message: Alt from the message itself (WM_SYSKEYDOWN
// carries it in lParam), Ctrl and Alt from the calling thread's key state,
// which is the state at the time of the message being handled.
KeyModifiers keyModifiersOf(const MSG& message);

// True when message presses a key that the browser control takes as its own
// shortcut: reload (F5 with any modifier, Ctrl+R), a new window (Ctrl+N),
// open (Ctrl+O), the address (Ctrl+L), print (Ctrl+P), find (Ctrl+F), zoom
// (Ctrl with plus, minus or 0, on the main keys or the number pad: the pages
// hide what overflows them, so a zoomed page can lose its buttons), history
// (Alt+Left, Alt+Right, Alt+Home), the keyboard's browser keys
// (VK_BROWSER_BACK to VK_BROWSER_HOME) and Backspace, which goes back a page
// unless the focus is in a text field (inTextField), where it edits. Every
// other key (Tab, Enter, Space, the arrows, Alt+F4, ...) is the page's or
// the window's. Only WM_KEYDOWN and WM_SYSKEYDOWN can be shortcuts.
bool isBrowserShortcut(const MSG& message, KeyModifiers modifiers, bool inTextField);

// True when message turns the mouse wheel with Ctrl held, as the message
// itself carries its keys (MK_CONTROL in wParam): the control zooms its page
// on it. The thread's key state is not asked: it is the state when the
// message is read, which may differ from the state when the wheel turned.
// The wheel reaches the control's window as a plain window message, which no
// accelerator hook of the control's asks its host about.
bool isZoomWheel(const MSG& message);

}  // namespace ui
