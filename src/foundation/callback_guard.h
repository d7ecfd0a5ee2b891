#pragma once
// The wall at every function that Windows calls: window and dialog
// procedures, COM methods, thread start routines, enumeration callbacks and
// the delay-load hooks. Such a function returns into the system's own frames
// (user32, urlmon, the browser control, kernel32's thread start), which no
// C++ exception may cross: GCC's unwinder cannot pass every one of them, so
// the process ends, and where one catches what passes by, its own work is
// left half done. The body runs through guardCallback instead, which turns
// whatever the body throws into a logged error and the function's failure
// answer.

#include <utility>

#include "foundation/logger.h"
#include "foundation/tds_error.h"

// Logs the exception being handled, at ERROR with the catch site's file, line
// and function: a standard exception as logException does, a COM support
// error (_com_error) the same way with its COM error text as the message,
// anything else as logUnknownException does. Call it only inside a catch
// block. Never throws: a line that cannot be written (memory exhausted) is
// dropped.
void logCaughtException(const SourceLocation& site) noexcept;

// Runs body and returns what it returns. When body throws, whatever it is,
// the exception is logged with site (logCaughtException) and failure is
// returned. Never throws.
template <class Result, class Body>
Result guardCallback(const SourceLocation& site, Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        logCaughtException(site);
    }
    return failure;
}

// TDS_LOG for a function that Windows calls and that may throw nothing but
// its log line: a line that cannot be written (memory exhausted) is dropped
// there, the function goes on.
#define TDS_LOG_IN_CALLBACK(level, function, ...)     \
    guardCallback(TDS_HERE(function), 0, [&] {        \
        TDS_LOG((level), (function), __VA_ARGS__);    \
        return 0;                                     \
    })
