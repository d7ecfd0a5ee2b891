#pragma once
// The system call behind RedirectionGuard, replaceable for tests.

#include <windows.h>

namespace redirection_guard_internal {

// The policy value and flags of SetProcessMitigationPolicy for
// RedirectionGuard, declared here: MinGW's headers name them only in recent
// versions. ProcessRedirectionTrustPolicy is 16 in PROCESS_MITIGATION_POLICY;
// PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY is one DWORD of flags, bit 0
// EnforceRedirectionTrust, bit 1 AuditRedirectionTrust.
constexpr int kProcessRedirectionTrustPolicy = 16;
constexpr DWORD kEnforceRedirectionTrust = 0x1;
constexpr DWORD kAuditRedirectionTrust = 0x2;
struct RedirectionTrustPolicy {
    DWORD flags;
};
static_assert(sizeof(RedirectionTrustPolicy) == sizeof(DWORD), "one DWORD of flags, as the system reads it");

// SetProcessMitigationPolicy's signature. Its first parameter is the enum
// PROCESS_MITIGATION_POLICY, an int in the x64 calling convention.
using SetProcessMitigationPolicyFn = BOOL(WINAPI*)(int policy, PVOID buffer, SIZE_T length);

// kernel32's SetProcessMitigationPolicy; null where kernel32 lacks it
// (Windows 7 and older).
SetProcessMitigationPolicyFn systemSetProcessMitigationPolicy();

// EnableRedirectionGuard with setPolicy in place of the system's call (null:
// a system without it). Same answers and log lines.
bool enableRedirectionGuard(SetProcessMitigationPolicyFn setPolicy);

}  // namespace redirection_guard_internal
