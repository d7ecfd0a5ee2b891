/*
 * Supplies the one process-wide Clock, backed by the Windows performance counter and Sleep. A
 * failed counter or frequency query is logged and thrown as TdsError<PlatformError>, so callers
 * never get a zero or garbage reading.
 */
#include "foundation/ipc/clock.h"

#include <windows.h>

#include "foundation/ipc/errors.h"
#include "foundation/logger.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace ipc {
namespace {

uint64_t queryPerformanceCounter() {
    LARGE_INTEGER value;
    if (!QueryPerformanceCounter(&value)) {
        const DWORD error = GetLastError();
        logSystemFailure("ipc::queryPerformanceCounter", "QueryPerformanceCounter", error);
        throw TdsError<PlatformError>(PlatformError(), TDS_HERE("ipc::queryPerformanceCounter"));
    }
    return static_cast<uint64_t>(value.QuadPart);
}

class SystemClock : public Clock {
public:
    uint64_t counter() override { return queryPerformanceCounter(); }
    uint64_t frequency() override {
        LARGE_INTEGER value;
        // A frequency of zero is refused as well: Thread::join divides elapsed ticks by it.
        if (!QueryPerformanceFrequency(&value) || value.QuadPart <= 0) {
            const DWORD error = GetLastError();
            logSystemFailure("ipc::Thread::join", "QueryPerformanceFrequency", error);
            throw TdsError<PlatformError>(PlatformError(), TDS_HERE("ipc::Thread::join"));
        }
        return static_cast<uint64_t>(value.QuadPart);
    }
    void sleep(uint32_t ms) override { Sleep(ms); }
};

}  // namespace

// A function-local static is built once, on first call, and that is thread-safe in C++11; every
// caller shares this one instance.
Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace ipc
