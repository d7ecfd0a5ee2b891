#pragma once
// Where the HTML dialogs find their pages and which language they speak:
// the res:// base URL of the program's own HTML resources and the one
// process-wide UI context handed to every dialog.

#include <string>

namespace ui {

struct UiContext {
    // Name of the preferred supported UI locale ("en", "de", "pt_BR", ...).
    std::string localeName;
    // When not empty, used in page URLs instead of the resource base URL
    // (UTF-8, like every page URL).
    std::string pageBase;
};

// The process-wide context, built on first use: the preferred locale's name
// and an empty page base. Callers on one thread may change it before the
// first dialog is built; dialogs copy what they need at construction.
UiContext& getUiContext();

// "res://" + modulePath + "/" in UTF-8, as the system's browser control reads
// a res:// address: the module path runs to the first "/", "#" or "?" ends
// the address, and each "%XX" escape stands for the one character XX, never
// for bytes of a longer one. So every ASCII character but letters, digits,
// "-", ".", "_", "~" and the drive's ":" is escaped ("\" as "%5C", " " as
// "%20", "#" as "%23", "%" as "%25"), and every other character stays as it
// is. Throws std::range_error "bad conversion" for a path that is not
// well-formed UTF-16 (a lone surrogate).
std::string makeResourceBaseUrl(const std::wstring& modulePath);

// The base URL of the running program's own module (its UTF-16 path), worked
// out on first use and kept for the life of the process. Throws when the
// module path cannot be read or converted; the removal pages then do not
// show, and the install they follow is not touched.
const std::string& resourceBaseUrl();

// The context's page base when it is not empty, else resourceBaseUrl(),
// followed by name: a UTF-8 URL.
std::string makePageUrl(const UiContext& context, const std::string& name);

}  // namespace ui
