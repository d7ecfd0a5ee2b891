#pragma once
// The bind-status callback of DownloadBounded, for tests that report to
// it what Windows' urlmon reports (Wine's passes no redirect on to it).

#include <urlmon.h>

#include <cstdint>
#include <functional>
#include <string>

namespace bounded_download_internal {

// A new callback with one reference, the caller's.
IBindStatusCallback* NewBoundedCallback(const std::string& url, uint64_t maxBytes,
                                        const std::function<bool(const std::string&)>& allowAddress);
// Whether the callback has refused the download (its OnProgress answered
// E_ABORT at least once).
bool WasRefused(IBindStatusCallback* callback);

}  // namespace bounded_download_internal
