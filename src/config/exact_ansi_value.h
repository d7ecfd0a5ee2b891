#pragma once
// The rule on every configuration value: it reaches msiexec's command line
// and the launchers' narrow Windows calls in the ANSI code page, exactly or
// not at all.

#include <string>

// True when the UTF-8 text has an exact form in the ANSI code page: every
// character is itself there. False when the system's conversion would put a
// look-alike in a character's place (U+FF02 becomes a real '"', which ends a
// quoted property on the msiexec command line; U+FF3C a '\') or the default
// character '?', and for malformed UTF-8. The native build has no ANSI code
// page to miss: there every well-formed text passes.
bool HasExactAnsiForm(const std::string& utf8);
