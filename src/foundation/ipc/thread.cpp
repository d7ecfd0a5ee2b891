/*
 * Starts threads with _beginthreadex, each running a Runnable inside guardCallback; when the
 * thread owns the Runnable, a RunnableOwner wraps it. Joins by checking the exit code and waiting
 * in slices timed against Clock::system. Also defines waitForSingleObject, which Mutex and
 * Conditional use too: a time-out becomes TdsError<TimeoutExpiredError>, and other failures become
 * a logged PlatformError.
 */
#include "foundation/ipc/thread.h"

#include <windows.h>

#include <process.h>

#include <algorithm>

#include "foundation/callback_guard.h"
#include "foundation/handle_release.h"
#include "foundation/ipc/clock.h"
#include "foundation/ipc/errors.h"
#include "foundation/logger.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace ipc {
namespace {

// The longest single wait in join; the deadline is checked between slices.
constexpr uint32_t kJoinSliceMs = 100;

[[noreturn]] void throwPlatformError(const char* call, DWORD error, const SourceLocation& loc) {
    logSystemFailure(loc.function, call, error, loc.file, static_cast<uint32_t>(loc.line));
    throw TdsError<PlatformError>(PlatformError(), loc);
}

unsigned __stdcall ThreadFunction(void* argument) {
    Runnable* runnable = static_cast<Runnable*>(argument);
    // The body returns 0; 1u is the other result handed to guardCallback.
    return guardCallback(TDS_HERE("ipc::ThreadFunction"), 1u, [runnable] {
        runnable->run();
        return 0u;
    });
}

}  // namespace

void RunnableOwner::run() {
    // Deleted on every way out, so a throwing run() does not leak the pair.
    std::unique_ptr<RunnableOwner> self(this);
    held_->run();
}

Thread Thread::getCurrent() { return Thread(GetCurrentThreadId()); }

void Thread::sleep(uint32_t ms) { Sleep(ms); }

Thread Thread::start(Runnable* runnable, bool owned) {
    if (runnable == nullptr)
        return Thread();
    // When not owned, the caller must keep the Runnable alive until the thread ends.
    Runnable* body = owned ? new RunnableOwner(runnable) : runnable;
    unsigned id = 0;
    const uintptr_t handle = _beginthreadex(nullptr, 0, &ThreadFunction, body, 0, &id);
    if (handle == 0) {
        const DWORD error = GetLastError();
        // The thread never started, so the owner nobody will run is deleted here.
        if (owned)
            delete body;
        throwPlatformError("_beginthreadex", error, TDS_HERE("ipc::Thread::start"));
    }
    Thread thread(id);
    // The shared_ptr deleter closes the handle when the last Thread copy goes.
    thread.handle_.reset(reinterpret_cast<void*>(handle), [](void* h) { closeWin32Handle(h); });
    return thread;
}

void Thread::join(uint32_t timeoutMs) const {
    ScopedWin32Handle opened;
    HANDLE handle = handle_.get();
    // A Thread made from an id alone (getCurrent) holds no handle, so one is opened by id for
    // waiting.
    if (handle == nullptr) {
        opened.reset(OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id_));
        if (opened.get() == nullptr)
            throwPlatformError("OpenThread", GetLastError(), TDS_HERE("ipc::Thread::join"));
        handle = opened.get();
    }
    // Example: a timeoutMs of 250 gives slices of 100; INFINITE also gives 100.
    const uint32_t slice = timeoutMs == INFINITE ? kJoinSliceMs : std::min(timeoutMs, kJoinSliceMs);
    Clock& clock = Clock::system();
    const double frequency = static_cast<double>(clock.frequency());
    const uint64_t start = clock.counter();
    for (;;) {
        DWORD exitCode = 0;
        if (!GetExitCodeThread(handle, &exitCode))
            throwPlatformError("GetExitCodeThread", GetLastError(), TDS_HERE("ipc::Thread::join"));
        // A thread that has already ended returns at once.
        if (exitCode != STILL_ACTIVE)
            return;
        try {
            waitForSingleObject(handle, slice);
            return;
        } catch (const TdsError<TimeoutExpiredError>&) {
            // Example: at a frequency of 10,000,000, 3,000,000 ticks make 300 ms; that is at least
            // 250, so the time-out is rethrown. Otherwise the loop waits again.
            const double elapsedMs = static_cast<double>(clock.counter() - start) * 1000.0 / frequency;
            if (timeoutMs != INFINITE && elapsedMs >= static_cast<double>(timeoutMs))
                throw;
        }
    }
}

void waitForSingleObject(void* handle, uint32_t timeoutMs) {
    const DWORD result = WaitForSingleObject(handle, timeoutMs);
    // WAIT_ABANDONED counts as acquired: the mutex of an ended owner passes to this thread.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return;
    if (result == WAIT_TIMEOUT)
        throw TdsError<TimeoutExpiredError>(TimeoutExpiredError(), TDS_HERE("ipc::waitForSingleObject"));
    // What remains is WAIT_FAILED; GetLastError gives its cause.
    throwPlatformError("WaitForSingleObject", GetLastError(), TDS_HERE("ipc::waitForSingleObject"));
}

}  // namespace ipc
