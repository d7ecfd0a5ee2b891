#include "foundation/message_wait.h"

namespace {

// Takes the message that was peeked, in the given form. Whatever is first in
// the queue by now may be another one: PeekMessage hands out posted messages
// before input, paint and timer messages, so a message posted since the peek
// comes first, and a W window's WM_CHAR taken in the A form of another window
// has lost every character outside the ANSI code page to "?". The peeked
// window and message number as both bounds pick the message again. The
// filter passes the window's children too (IsChild), and WM_NULL as both
// bounds every number, which is harmless: the messages whose text a form
// changes are posted ones (WM_CHAR), and those stay behind a peeked one of
// their number. A message without a window is picked by its number alone:
// the window -1, documented for messages without a window, passes no thread
// timer's WM_TIMER under Wine, and the wait would meet that timer again and
// again without ever taking it. Answers false when the message is gone
// meanwhile (a sent message handled inside the peek took it, a filter hid it,
// its window was destroyed, which flushes the window's messages).
// PeekMessage returns WM_QUIT whatever the filter, so *taken may be that
// instead.
bool takePeeked(const MSG& peeked, bool wide, MSG* taken) {
    const BOOL got = wide ? PeekMessageW(taken, peeked.hwnd, peeked.message, peeked.message, PM_REMOVE)
                          : PeekMessageA(taken, peeked.hwnd, peeked.message, peeked.message, PM_REMOVE);
    return got != FALSE;
}

}  // namespace

void WaitDispatchingMessages(HANDLE object, QuitMessage quit) {
    bool quitMet = false;
    WPARAM quitCode = 0;
    while (MsgWaitForMultipleObjectsEx(1, &object, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0 + 1) {
        bool signalled = false;
        MSG peeked;
        while (!signalled && PeekMessageA(&peeked, nullptr, 0, 0, PM_NOREMOVE)) {
            // The window of the next message tells the form: a Unicode
            // window gets its text in UTF-16. A message without a window has
            // no procedure to get a form wrong; it is taken in the W form,
            // in which any window's message that its filter lets through
            // keeps its text, and DispatchMessageW hands that to an A
            // window in the A form. The message is taken with PM_REMOVE,
            // never GetMessage: what was peeked may be gone by now, and
            // GetMessage would then block in the queue while the object is
            // signalled.
            const bool wide = !peeked.hwnd || IsWindowUnicode(peeked.hwnd);
            MSG msg;
            const bool got = takePeeked(peeked, wide, &msg);
            if (got && msg.message == WM_QUIT) {
                if (quit == QuitMessage::KeepForTheCaller) {
                    quitMet = true;
                    quitCode = msg.wParam;
                }
            } else if (got) {
                TranslateMessage(&msg);
                if (wide)
                    DispatchMessageW(&msg);
                else
                    DispatchMessageA(&msg);
            }
            signalled = WaitForSingleObject(object, 0) == WAIT_OBJECT_0;
        }
        if (signalled)
            break;
    }
    if (quitMet)
        PostQuitMessage(static_cast<int>(quitCode));
}
