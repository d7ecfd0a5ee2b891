#pragma once

#include <windows.h>
#include <oleauto.h>

#include <new>
#include <string>

#include "foundation/tstrings.h"

namespace ui {

// UTF-16 of an ANSI text, as a BSTR the caller frees with SysFreeString.
// Throws std::bad_alloc when the string cannot be allocated.
inline BSTR acpToBstr(const std::string& text) {
    const std::wstring wide = tstrings::acpToUtf16(text);
    BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (result == nullptr)
        throw std::bad_alloc();
    return result;
}

// UTF-16 of a UTF-8 text, as a BSTR the caller frees with SysFreeString.
// Throws std::range_error "bad conversion" for malformed UTF-8 and
// std::bad_alloc when the string cannot be allocated.
inline BSTR utf8ToBstr(const std::string& text) {
    const std::wstring wide = tstrings::toUtf16(text);
    BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (result == nullptr)
        throw std::bad_alloc();
    return result;
}

}  // namespace ui
