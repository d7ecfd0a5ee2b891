#pragma once
// A download through urlmon with a size limit and a rule for where it
// may be sent on.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// Downloads url into memory with URLOpenBlockingStreamA, aborting as soon as
// the server announces, or has sent, more than maxBytes, and when it
// redirects to an address that allowAddress refuses (allowAddress may be
// empty: any redirect is followed). Nothing is written to any file: the
// caller writes what it keeps where it decides. Returns the download's
// HRESULT with the bytes in *bytes on success (untouched otherwise), E_ABORT
// for a refused one, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE) for one found
// too big at the end.
HRESULT DownloadBounded(const std::string& url, uint64_t maxBytes,
                        const std::function<bool(const std::string& address)>& allowAddress, std::string* bytes);
