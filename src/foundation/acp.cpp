// Conversions between UTF-8 and the ANSI code page, through UTF-16.
#include <windows.h>

#include <stdexcept>

#include "foundation/tstrings.h"

namespace tstrings {

bool toCodePageExact(const std::wstring& wide, unsigned codePage, std::string& out) {
    if (wide.empty()) {
        out.clear();
        return true;
    }
    // The ANSI code page itself may be UTF-8 (the "worldwide language
    // support" option of Windows 10). UTF-8 and UTF-7 hold every character,
    // and WideCharToMultiByte refuses both WC_NO_BEST_FIT_CHARS and the
    // used-default flag for them (ERROR_INVALID_PARAMETER); there only
    // unpaired surrogates have no form.
    const UINT page = codePage == CP_ACP ? GetACP() : codePage;
    const bool unicodePage = page == CP_UTF8 || page == CP_UTF7;
    const DWORD flags = page == CP_UTF8 ? WC_ERR_INVALID_CHARS : unicodePage ? 0 : WC_NO_BEST_FIT_CHARS;
    // Without WC_NO_BEST_FIT_CHARS a character missing from the code page
    // becomes a look-alike (U+FF02 becomes '"', U+FF3C '\'); with it, it
    // becomes the default character and usedDefault tells.
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = unicodePage ? nullptr : &usedDefault;
    const int length = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(page, flags, wide.data(), length, nullptr, 0, nullptr, usedDefaultOut);
    if (n <= 0 || usedDefault)
        return false;
    std::string converted(static_cast<size_t>(n), '\0');
    if (WideCharToMultiByte(page, flags, wide.data(), length, &converted[0], n, nullptr, usedDefaultOut) != n ||
        usedDefault)
        return false;
    out.swap(converted);
    return true;
}

bool toAcpExact(const std::wstring& wide, std::string& out) { return toCodePageExact(wide, CP_ACP, out); }

std::string toAcp(const std::string& utf8) {
    std::string out;
    if (!toAcpExact(toUtf16(utf8), out))
        throw std::range_error("no exact form in the ANSI code page");
    return out;
}

std::wstring acpToUtf16(const std::string& acp) { return codePageToUtf16(acp, CP_ACP); }

std::wstring codePageToUtf16(const std::string& text, unsigned codePage) {
    if (text.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string fromAcp(const std::string& acp) {
    const std::wstring wide = acpToUtf16(acp);
    return wide.empty() ? std::string() : toUtf8(wide);
}

}  // namespace tstrings
