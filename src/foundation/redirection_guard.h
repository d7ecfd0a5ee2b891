#pragma once
// RedirectionGuard: the process mitigation under which Windows refuses, inside
// this process, a file-system junction that a user who is not an
// administrator made.

// Turns on the process mitigation ProcessRedirectionTrustPolicy with
// EnforceRedirectionTrust for the rest of the process (Windows 10 22H2 and 11
// know it). Returns true when the system took it. Returns false after one log
// line where it did not: INFO where kernel32 lacks SetProcessMitigationPolicy
// (Windows 7), WARNING where the call failed (older Windows 10 answers
// ERROR_INVALID_PARAMETER for a policy it does not know); the process is then
// as it was, and the caller goes on. Loads no library; never throws.
bool EnableRedirectionGuard();
