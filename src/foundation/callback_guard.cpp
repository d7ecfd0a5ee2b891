#include "foundation/callback_guard.h"

#include <windows.h>

#include <comdef.h>

#include <stdexcept>

#include "foundation/system_error_text.h"

void logCaughtException(const SourceLocation& site) noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            logException(site, e);
        } catch (const _com_error& e) {
            logException(site, std::runtime_error(formatComError(e.Error())));
        } catch (...) {
            logUnknownException(site);
        }
    } catch (...) {
        // Only the log line itself can fail here (memory exhausted); the
        // caller answers its failure all the same.
    }
}
