#pragma once
// Seams of the logger for tests and the platform layer behind it.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/logger.h"

namespace logger_internal {

// The platform half (logger_platform_*.cpp).
struct LocalTime {
    unsigned year, month, day, hour, minute, second, millisecond;
};
LocalTime localTime();
uint32_t currentProcessId();
uint32_t currentThreadId();
// What openForAppend answers for a log that is there but must not be
// written, a link in place of the file: trying again would not change that.
constexpr int kOpenRefused = -2;
// Opens the log for appending in text mode, denying other writers, without
// following a link at its name. -1 on a failure worth another try,
// kOpenRefused for a link.
int openForAppend(const std::string& path);
void writeAndClose(int fd, const std::string& text);
// The temporary folder joined with the file name; empty when unknown.
std::string defaultLogPath(const char* fileName);
// The base name of the program's own file, "Unknown" when it cannot be read.
std::string processName();
void sleepMilliseconds(unsigned ms);
// "<what> failed with system error <code> (<description>)" (formatFailure's
// form).
std::string failureText(const std::string& what, uint32_t code);

// Replaces the 1 ms sleep between open attempts (nullptr restores it).
void setRetrySleepHookForTesting(std::function<void(unsigned)> hook);

}  // namespace logger_internal

// Lets tests point the logger elsewhere; the launchers never change it.
struct LoggerTestAccess {
    static void setPath(const std::string& path) { Logger::getInstance().path_ = path; }
};
