#include "foundation/redirection_guard.h"

#include "foundation/dll_internal.h"
#include "foundation/logger.h"
#include "foundation/redirection_guard_internal.h"
#include "foundation/system_error_text.h"

namespace redirection_guard_internal {

SetProcessMitigationPolicyFn systemSetProcessMitigationPolicy() {
    // Bound at run time: a start-up import of it would keep the program from
    // starting at all on Windows 7.
    return reinterpret_cast<SetProcessMitigationPolicyFn>(
        reinterpret_cast<void*>(dll_internal::kernel32Function("SetProcessMitigationPolicy")));
}

bool enableRedirectionGuard(SetProcessMitigationPolicyFn setPolicy) {
    if (!setPolicy) {
        TDS_LOG_INFO("EnableRedirectionGuard",
                     "SetProcessMitigationPolicy is not available: the run goes on without RedirectionGuard");
        return false;
    }
    // Enforce, not audit only: a junction a user made is refused, and the
    // system records the attempt itself.
    RedirectionTrustPolicy policy = {kEnforceRedirectionTrust};
    if (!setPolicy(kProcessRedirectionTrustPolicy, &policy, sizeof policy)) {
        const DWORD error = GetLastError();
        TDS_LOG_WARNING("EnableRedirectionGuard", "%s failed with %s: the run goes on without RedirectionGuard",
                        "SetProcessMitigationPolicy(ProcessRedirectionTrustPolicy)",
                        formatSystemError(error).c_str());
        return false;
    }
    return true;
}

}  // namespace redirection_guard_internal

bool EnableRedirectionGuard() {
    try {
        return redirection_guard_internal::enableRedirectionGuard(
            redirection_guard_internal::systemSetProcessMitigationPolicy());
    } catch (...) {
        // Only the log line can throw (out of memory); the policy is set or
        // not as the system answered, and the run goes on either way.
        return false;
    }
}
