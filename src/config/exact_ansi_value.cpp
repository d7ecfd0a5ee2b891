#include "config/exact_ansi_value.h"

#include <stdexcept>

#include "foundation/tstrings.h"

bool HasExactAnsiForm(const std::string& utf8) {
    try {
#ifdef _WIN32
        tstrings::toAcp(utf8);
#else
        tstrings::toUtf16Units(utf8);
#endif
        return true;
    } catch (const std::range_error&) {
        return false;
    }
}
