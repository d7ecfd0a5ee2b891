#include "htmlui/browser_keys.h"

namespace ui {

KeyModifiers keyModifiersOf(const MSG& message) {
    KeyModifiers modifiers;
    modifiers.control = GetKeyState(VK_CONTROL) < 0;
    modifiers.alt = (HIWORD(message.lParam) & KF_ALTDOWN) != 0 || GetKeyState(VK_MENU) < 0;
    return modifiers;
}

bool isBrowserShortcut(const MSG& message, KeyModifiers modifiers, bool inTextField) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    const WPARAM key = message.wParam;
    if (key == VK_F5)
        return true;
    if (key >= VK_BROWSER_BACK && key <= VK_BROWSER_HOME)
        return true;
    if (key == VK_BACK)
        return !inTextField && !modifiers.control && !modifiers.alt;
    // Ctrl+Alt is AltGr on many keyboards: it types characters, not
    // shortcuts.
    if (modifiers.control && !modifiers.alt) {
        switch (key) {
        case 'R':
        case 'N':
        case 'O':
        case 'L':
        case 'P':
        case 'F':
        // Zoom: in, out, back to 100%, from either row of keys.
        case VK_OEM_PLUS:
        case VK_ADD:
        case VK_OEM_MINUS:
        case VK_SUBTRACT:
        case '0':
        case VK_NUMPAD0:
            return true;
        default:
            return false;
        }
    }
    if (modifiers.alt && !modifiers.control)
        return key == VK_LEFT || key == VK_RIGHT || key == VK_HOME;
    return false;
}

bool isZoomWheel(const MSG& message) {
    return message.message == WM_MOUSEWHEEL && (GET_KEYSTATE_WPARAM(message.wParam) & MK_CONTROL) != 0;
}

}  // namespace ui
