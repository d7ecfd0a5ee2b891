#include "htmlui/ui_context.h"

#include "foundation/locale.h"
#include "foundation/sys_info.h"
#include "foundation/tstrings.h"

namespace ui {

UiContext& getUiContext() {
    static UiContext context{preferredLocaleName(), std::string()};
    return context;
}

std::string makeResourceBaseUrl(const std::wstring& modulePath) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring url = L"res://";
    for (const wchar_t c : modulePath) {
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                           c == L'-' || c == L'.' || c == L'_' || c == L'~' || c == L':';
        if (c >= 0x80 || plain) {
            // A character outside ASCII stays whole: the control reads an
            // escape as the one character of that value, so no escape can
            // spell it (neither its UTF-8 bytes nor its code-page bytes).
            url += c;
        } else {
            url += L'%';
            url += kHex[(c >> 4) & 0xF];
            url += kHex[c & 0xF];
        }
    }
    url += L'/';
    return tstrings::toUtf8(url);
}

const std::string& resourceBaseUrl() {
    // Read in UTF-16: the ANSI path would give look-alikes or "?" for
    // letters outside the code page, and in the double-byte code pages a
    // character's second byte may be the byte of "\".
    static const std::string url = makeResourceBaseUrl(SysInfo::getProcessModulePathW());
    return url;
}

std::string makePageUrl(const UiContext& context, const std::string& name) {
    return (context.pageBase.empty() ? resourceBaseUrl() : context.pageBase) + name;
}

}  // namespace ui
