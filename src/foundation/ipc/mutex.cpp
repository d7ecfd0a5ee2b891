/*
 * Wraps an unnamed Win32 mutex in scoped Lock and Unlock objects. Each Lock pushes itself onto a
 * chain headed by Mutex::state_ and linked through previous_, so nested locks on one thread form a
 * stack. Unlock pops the innermost lock and releases the mutex, then takes it back and relinks on
 * destruction. A Mutex destroyed while locks live marks them all, and they release through their
 * copied handle. Destructors log failures instead of throwing.
 */
#include "foundation/ipc/mutex.h"

#include <windows.h>

#include "foundation/ipc/assertion.h"
#include "foundation/ipc/errors.h"
#include "foundation/ipc/thread.h"
#include "foundation/logger.h"
#include "foundation/tds_error.h"
#include "foundation/tstrings.h"

namespace ipc {
namespace {

// Logs at the caller's site, then throws; [[noreturn]] lets callers skip any return after it.
[[noreturn]] void throwPlatformError(const char* call, DWORD error, const SourceLocation& loc) {
    logSystemFailure(loc.function, call, error, loc.file, static_cast<uint32_t>(loc.line));
    throw TdsError<PlatformError>(PlatformError(), loc);
}

void releaseMutex(HANDLE handle) {
    if (!ReleaseMutex(handle))
        throwPlatformError("ReleaseMutex", GetLastError(), TDS_HERE("ipc::Mutex::release"));
}

void closeMutex(HANDLE handle) {
    if (!CloseHandle(handle))
        throwPlatformError("CloseHandle", GetLastError(), TDS_HERE("ipc::Mutex::destroy"));
}

}  // namespace

// Not initially owned, so the first Lock acquires it; unnamed, so no other process can open it by
// name.
Mutex::Mutex() : handle_(CreateMutexA(nullptr, FALSE, nullptr)) {
    if (handle_ == nullptr)
        throwPlatformError("CreateMutexA", GetLastError(), TDS_HERE("ipc::Mutex::create"));
}

Mutex::~Mutex() {
    try {
        // A non-null state_ means some Lock still holds the handle, so closing it here would pull
        // it from under them.
        if (state_ != nullptr) {
            // Every lock of the chain learns that the mutex is gone; each
            // releases once, and the outermost one closes the handle.
            for (Lock* lock = state_; lock != nullptr; lock = lock->previous_)
                lock->state_ = Lock::kMutexDestroyed;
            // Example: outer lock A, then inner B, gives state_ = B and B.previous_ = A. Both are
            // marked; ~B releases, then ~A releases and closes the handle because its previous_ is
            // null.
            state_ = nullptr;
            return;
        }
        closeMutex(handle_);
    } catch (const std::exception& e) {
        TDS_LOG_EXCEPTION("ipc::Mutex::~Mutex", e);
    } catch (...) {
        TDS_LOG_UNKNOWN_EXCEPTION("ipc::Mutex::~Mutex");
    }
}

// The handle is copied so the lock can still release it after the Mutex is gone; tid_ is kept for
// the same-thread assertions.
Mutex::Lock::Lock(Mutex& mutex)
    : mutex_(mutex), handle_(mutex.handle_), tid_(Thread::getCurrent().getId()) {
    TDS_ASSERT(tid_ != 0, "tid = Thread::getCurrent().getId()");
    // A Win32 mutex is recursive for its owning thread, so a nested Lock does not block; each
    // acquisition needs its own ReleaseMutex.
    waitForSingleObject(handle_, INFINITE);
    link();
}

// Linked only after the wait succeeds, so the chain lists only locks that really hold the mutex.
void Mutex::Lock::link() {
    previous_ = mutex_.state_;
    mutex_.state_ = this;
}

void Mutex::Lock::unlink() {
    // Locks must end in reverse order of creation; only the innermost may unlink.
    TDS_ASSERT(mutex_.state_ == this, "&state == m.state");
    mutex_.state_ = previous_;
}

Mutex::Lock::~Lock() {
    try {
        TDS_ASSERT(tid_ == Thread::getCurrent().getId(), "tid == Thread::getCurrent().getId()");
        // Any other state releases nothing.
        if (state_ == kAlive) {
            unlink();
            releaseMutex(handle_);
        } else if (state_ == kMutexDestroyed) {
            // The mutex object is gone: only the copied handle may be used.
            releaseMutex(handle_);
            if (previous_ == nullptr)
                closeMutex(handle_);
        }
    } catch (const std::exception& e) {
        TDS_LOG_EXCEPTION("ipc::Mutex::Lock::~Lock", e);
    } catch (...) {
        TDS_LOG_UNKNOWN_EXCEPTION("ipc::Mutex::Lock::~Lock");
    }
}

Mutex::Unlock::Unlock(Lock& lock) : lock_(lock) {
    TDS_ASSERT(lock.tid_ == Thread::getCurrent().getId(), "l.tid == Thread::getCurrent().getId()");
    TDS_ASSERT(lock.mutex_.state_ == &lock, "&l.state == l.m.state");
    // Unlinked before the release; if ReleaseMutex fails, the lock is relinked so its own
    // destructor still releases it.
    lock.unlink();
    try {
        releaseMutex(lock.handle_);
    } catch (...) {
        lock.link();
        throw;
    }
}

Mutex::Unlock::~Unlock() {
    try {
        TDS_ASSERT(lock_.tid_ == Thread::getCurrent().getId(), "l.tid == Thread::getCurrent().getId()");
        // Waits without limit; the lock is relinked only when that wait succeeded, and a failure
        // is logged, not thrown.
        waitForSingleObject(lock_.handle_, INFINITE);
        lock_.link();
    } catch (const std::exception& e) {
        TDS_LOG_EXCEPTION("ipc::Mutex::Unlock::~Unlock", e);
    } catch (...) {
        TDS_LOG_UNKNOWN_EXCEPTION("ipc::Mutex::Unlock::~Unlock");
    }
}

}  // namespace ipc
