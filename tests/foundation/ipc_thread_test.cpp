// Threads, the mutex with its scoped locks, and the conditional.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "common/log_capture.h"
#include "common/test_util.h"
#include "foundation/ipc/conditional.h"
#include "foundation/ipc/conditional_internal.h"
#include "foundation/ipc/errors.h"
#include "foundation/ipc/mutex.h"
#include "foundation/ipc/mutex_internal.h"
#include "foundation/ipc/thread.h"
#include "foundation/tds_error.h"

namespace {

using ipc::Mutex;

// Runs a function object on an ipc::Thread.
template <class F>
class FnRunnable : public ipc::Runnable {
public:
    // Wraps any callable so it can run as an ipc::Runnable.
    explicit FnRunnable(F f) : f_(std::move(f)) {}
    void run() override { f_(); }

private:
    F f_;
};

template <class F>
ipc::Thread startFn(F f) {
    // Passing true hands the runnable to the thread, which deletes it after run. The
    // owned-runnable test below checks that, so startFn leaks nothing.
    return ipc::Thread::start(new FnRunnable<F>(std::move(f)), true);
}

struct ManualEvent {
    // The event is manual-reset and starts unset. Once set it stays set until ResetEvent, so every
    // wait on it returns at once.
    ManualEvent() : handle(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~ManualEvent() { CloseHandle(handle); }
    void set() { SetEvent(handle); }
    bool wait(DWORD ms) { return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0; }
    HANDLE handle;
};

bool isOpen(HANDLE handle) {
    DWORD flags = 0;
    // GetHandleInformation succeeds only while the handle is open in this process, which lets a
    // test see whether a handle was closed.
    return GetHandleInformation(handle, &flags) != FALSE;
}

// Whether another thread can take the mutex at once (it lets go again).
bool freeForOthers(HANDLE mutex) {
    // The check runs on a new OS thread because a Win32 mutex is recursive: the thread that holds
    // it would always get it again.
    struct Probe {
        HANDLE mutex;
        DWORD result = WAIT_FAILED;
    } probe{mutex};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID param) -> DWORD {
            auto* p = static_cast<Probe*>(param);
            // With a zero timeout the wait answers at once. A mutex that was taken is released
            // straight away, so the probe leaves the hold count as it found it.
            p->result = WaitForSingleObject(p->mutex, 0);
            if (p->result == WAIT_OBJECT_0 || p->result == WAIT_ABANDONED)
                ReleaseMutex(p->mutex);
            return 0;
        },
        &probe, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    if (thread == nullptr)
        return false;
    EXPECT_EQ(WaitForSingleObject(thread, testutil::kDeadlineMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    // WAIT_ABANDONED is released too, but it counts as not free.
    return probe.result == WAIT_OBJECT_0;
}

TEST(ThreadTest, Join_EndedThreadReturnsAtOnce) {
    // The empty lambda returns at once, so the thread ends almost immediately.
    ipc::Thread t = startFn([] {});
    ASSERT_TRUE(t.isThread());
    // The Thread keeps its handle, so the id names this thread until then.
    HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, t.getId());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, testutil::kDeadlineMs), WAIT_OBJECT_0) << "the empty thread did not end";
    CloseHandle(thread);
    // Without a moment's wait: a join that waited at all would time out.
    EXPECT_NO_THROW(t.join(0));
}

TEST(ThreadTest, Join_RunningThreadTimesOutAfterItsTimeout) {
    auto release = std::make_shared<ManualEvent>();
    // The lambda holds its own shared_ptr copy, so the event stays alive as long as the thread
    // needs it.
    ipc::Thread t = startFn([release] { release->wait(INFINITE); });
    const DWORD start = GetTickCount();
    EXPECT_THROW(t.join(250), TdsError<ipc::TimeoutExpiredError>);
    // Not before its time (GetTickCount counts in steps of up to 16 ms).
    EXPECT_GE(GetTickCount() - start, 234u);
    release->set();
    // Releasing and then joining with INFINITE makes sure the thread has ended before the test
    // returns.
    t.join(INFINITE);
}

TEST(ThreadTest, Join_NoThreadThrowsPlatformError) {
    // Both a default Thread and one built from kNoThread name no thread, and join reports
    // PlatformError whatever the timeout.
    EXPECT_THROW(ipc::Thread().join(INFINITE), TdsError<ipc::PlatformError>);
    EXPECT_THROW(ipc::Thread(ipc::Thread::kNoThread).join(10), TdsError<ipc::PlatformError>);
}

TEST(ThreadTest, Join_ByBareIdOfRunningThread) {
    auto release = std::make_shared<ManualEvent>();
    ipc::Thread t = startFn([release] { release->wait(INFINITE); });
    // A Thread built from a bare id can be joined too: it times out while the thread runs and
    // succeeds once the thread is released.
    ipc::Thread byId(t.getId());
    EXPECT_THROW(byId.join(50), TdsError<ipc::TimeoutExpiredError>);
    release->set();
    byId.join(testutil::kDeadlineMs);
}

TEST(ThreadTest, Start_NullRunnableGivesNoThread) {
    // A null runnable gives a Thread for which isThread is false; nothing is run.
    EXPECT_FALSE(ipc::Thread::start(nullptr, true).isThread());
}

// Records the id of the thread that ran it and of the thread that destroyed it. The references
// point at the test's atomics, which outlive the join.
class Probe : public ipc::Runnable {
public:
    Probe(std::atomic<DWORD>& runThread, std::atomic<DWORD>& destroyThread, bool throws)
        : runThread_(runThread), destroyThread_(destroyThread), throws_(throws) {}
    ~Probe() override { destroyThread_ = GetCurrentThreadId(); }
    void run() override {
        runThread_ = GetCurrentThreadId();
        if (throws_)
            throw std::runtime_error("probe failed");
    }

private:
    std::atomic<DWORD>& runThread_;
    std::atomic<DWORD>& destroyThread_;
    bool throws_;
};

class OwnedRunnableTest : public ::testing::TestWithParam<bool> {};

// The parameter decides whether run throws. Either way the owned runnable must be both run and
// deleted on the started thread, not on the joining one.
TEST_P(OwnedRunnableTest, Start_OwnedRunnableIsDestroyedOnItsThread) {
    std::atomic<DWORD> runThread{0}, destroyThread{0};
    ipc::Thread t = ipc::Thread::start(new Probe(runThread, destroyThread, GetParam()), true);
    t.join(testutil::kDeadlineMs);
    EXPECT_EQ(runThread.load(), t.getId());
    EXPECT_EQ(destroyThread.load(), t.getId());
}

INSTANTIATE_TEST_SUITE_P(Throwing, OwnedRunnableTest, ::testing::Bool());

// An exception escaping the runnable ends the thread with exit code 1 and the test goes on, even
// for a thrown int. A normal return gives 0.
TEST(ThreadTest, Start_ExceptionEndsThreadWithExitCode1) {
    auto go = std::make_shared<ManualEvent>();
    const struct {
        bool throws;
        DWORD exitCode;
    } cases[] = {{false, 0}, {true, 1}};
    for (const auto& c : cases) {
        const bool throws = c.throws;
        ipc::Thread t = startFn([go, throws] {
            go->wait(INFINITE);
            if (throws)
                throw 42;  // not a std::exception
        });
        // The handle is opened while the thread still waits on go. It keeps the exit code readable
        // after join.
        HANDLE h = OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, t.getId());
        ASSERT_NE(h, nullptr);
        go->set();
        t.join(testutil::kDeadlineMs);
        DWORD code = 99;
        GetExitCodeThread(h, &code);
        CloseHandle(h);
        EXPECT_EQ(code, c.exitCode) << (throws ? "throwing" : "returning");
        // The manual-reset event has to be reset, or the next case's thread would not wait.
        ResetEvent(go->handle);
    }
}

// Four threads times 200 increments gives 800. Each increment is a read and a write split by the
// occasional Sleep, so it loses updates unless the lock excludes the other threads.
TEST(MutexTest, Lock_NoUpdateIsLost) {
    Mutex m;
    int counter = 0;
    std::vector<ipc::Thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(startFn([&] {
            for (int n = 0; n < 200; ++n) {
                Mutex::Lock lock(m);
                const int seen = counter;
                if (n % 50 == 0)
                    Sleep(1);  // widen the window a missing lock would show
                counter = seen + 1;
            }
        }));
    for (auto& t : threads)
        t.join(testutil::kDeadlineMs);
    EXPECT_EQ(counter, 800);
}

// The inner Lock on an already held mutex must release only its own hold when it is destroyed.
TEST(MutexTest, Lock_NestedLocksReleaseOnceEach) {
    Mutex m;
    const HANDLE handle = ipc::MutexTestAccess::handle(m);
    {
        Mutex::Lock outer(m);
        {
            Mutex::Lock inner(m);
        }
        EXPECT_FALSE(freeForOthers(handle)) << "the inner lock let go of the outer lock's hold too";
    }
    EXPECT_TRUE(freeForOthers(handle)) << "a hold of the mutex was never released";
}

TEST(MutexTest, Unlock_LetsOthersInAndTakesMutexBack) {
    Mutex m;
    Mutex::Lock lock(m);
    auto entered = std::make_shared<ManualEvent>();
    auto leave = std::make_shared<ManualEvent>();
    ipc::Thread other;
    {
        // Unlock releases the held lock for its scope and takes the mutex back when that scope
        // ends. The other thread gets in meanwhile.
        Mutex::Unlock unlock(lock);
        other = startFn([&m, entered, leave] {
            Mutex::Lock l(m);
            entered->set();
            leave->wait(INFINITE);
        });
        ASSERT_TRUE(entered->wait(testutil::kDeadlineMs));
        leave->set();
    }  // waits until the other thread let go
    // The other thread had already let go before the Unlock ended, so taking the mutex back did
    // not block.
    other.join(testutil::kDeadlineMs);
    // Held again: a nested lock and an Unlock of it must both work.
    Mutex::Lock nested(m);
}

// Deleting a Mutex that still has locks passes its handle on to them. Each lock releases its own
// hold, and only the last one closes the handle.
TEST(MutexTest, Destroy_WhileLockedHandsHandleToLocks) {
    testutil::LogCapture log;
    auto m = std::make_unique<Mutex>();
    // A handle of the test's own keeps the mutex object alive, so what the
    // locks did to it shows after they closed theirs.
    const HANDLE handle = ipc::MutexTestAccess::handle(*m);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    auto outer = std::make_unique<Mutex::Lock>(*m);
    auto inner = std::make_unique<Mutex::Lock>(*m);
    m.reset();
    EXPECT_TRUE(isOpen(handle)) << "the mutex closed the handle that its locks still use";
    inner.reset();
    EXPECT_TRUE(isOpen(handle)) << "the inner lock closed the handle";
    EXPECT_FALSE(freeForOthers(copy)) << "the inner lock let go of the outer lock's hold too";
    outer.reset();
    EXPECT_FALSE(isOpen(handle)) << "the outer lock did not close the handle";
    EXPECT_TRUE(freeForOthers(copy)) << "a hold of the mutex was never released";
    // A second release or close of the handle would have failed and said so.
    EXPECT_EQ(log.text().find("failed with"), std::string::npos) << log.text();
    CloseHandle(copy);
}

TEST(MutexDeathTest, Unlock_OfOuterLockIsAssertionFailure) {
    // Unlock must be given the innermost lock. Giving it the outer lock while the inner one exists
    // fails an assertion, and the assertion's text is matched here.
    EXPECT_DEATH(
        {
            Mutex m;
            Mutex::Lock outer(m);
            Mutex::Lock inner(m);
            Mutex::Unlock unlock(outer);
        },
        "&l.state == l.m.state");
}

// A 0-ms wait times out at once. Afterwards the waiter must be off the list and the lock must be
// held again.
TEST(ConditionalTest, Wait_TimeoutKeepsLockAndLeavesListEmpty) {
    ipc::Conditional c;
    Mutex::Lock lock(c.mutex());
    EXPECT_THROW(c.wait(lock, 0), TdsError<ipc::TimeoutExpiredError>);
    EXPECT_EQ(ipc::ConditionalTestAccess::waiterCount(c), 0u);
    // Still held by this thread: another one cannot get in.
    const HANDLE handle = ipc::MutexTestAccess::handle(c.mutex());
    EXPECT_FALSE(freeForOthers(handle));
    {
        Mutex::Unlock unlock(lock);
        EXPECT_TRUE(freeForOthers(handle));
    }
}

// The notifier runs in the waiter's window between its timed-out event
// wait and its leaving the list: the two threads meet there through the
// seam, so the race happens on every run rather than once in a while.
struct RaceAtTimeout {
    ManualEvent timedOut;
    ManualEvent notified;
    std::atomic<bool> first{true};
    // The exchange makes only the first call pause; later calls return at once. That first call
    // tells the test the time is up, then waits until the notify has been sent.
    static void meet(void* context) {
        auto* race = static_cast<RaceAtTimeout*>(context);
        if (!race->first.exchange(false))
            return;
        race->timedOut.set();
        race->notified.wait(testutil::kDeadlineMs);
    }
};

// A notify that reaches a waiter still on the list must count as its wake-up, even though its time
// has run out. The expected outcome is therefore 1.
TEST(ConditionalTest, Wait_NotifyRacingTheTimeoutIsNotLost) {
    ipc::Conditional c;
    RaceAtTimeout race;
    // The hook is installed before the waiter starts and removed only after the join, so it is in
    // place for the whole race.
    ipc::ConditionalTestAccess::setAfterEventWait(&RaceAtTimeout::meet, &race);
    std::atomic<int> outcome{0};  // 1 woken, 2 timed out
    ipc::Thread waiter = startFn([&] {
        Mutex::Lock lock(c.mutex());
        try {
            // A 1 ms wait makes the event wait time out almost at once, which brings the waiter to
            // the hook.
            c.wait(lock, 1);
            outcome = 1;
        } catch (const ipc::TimeoutExpiredError&) {
            outcome = 2;
        }
    });
    ASSERT_TRUE(race.timedOut.wait(testutil::kDeadlineMs));
    // The waiter's time is up, but it is still on the list: this notify is
    // its wake-up, and no other waiter will ever get it.
    EXPECT_EQ(ipc::ConditionalTestAccess::waiterCount(c), 1u);
    c.notifyOne();
    // Setting this lets the waiter leave the hook and finish its wait.
    race.notified.set();
    waiter.join(testutil::kDeadlineMs);
    ipc::ConditionalTestAccess::setAfterEventWait(nullptr, nullptr);
    EXPECT_EQ(outcome.load(), 1) << "the waiter reported a time-out for a notify it consumed";
    EXPECT_EQ(ipc::ConditionalTestAccess::waiterCount(c), 0u);
}

TEST(ConditionalTest, NotifyOne_WithoutWaitersDoesNothing) {
    ipc::Conditional c;
    // A notify with no waiters is not stored, so the later wait still times out.
    c.notifyOne();
    c.notifyAll();
    Mutex::Lock lock(c.mutex());
    EXPECT_THROW(c.wait(lock, 10), TdsError<ipc::TimeoutExpiredError>);
}

// Three threads wait one after the other; each records its number once it
// is woken and has the caller's mutex again.
class ThreeWaiters {
public:
    explicit ThreeWaiters(ipc::Conditional& c) : c_(c) {
        for (int i = 0; i < 3; ++i) {
            // The constructor waits until each thread is on the list before starting the next, so
            // the waiting order is 0, 1, 2.
            threads_.push_back(startFn([this, i] {
                Mutex::Lock lock(c_.mutex());
                c_.wait(lock, testutil::kDeadlineMs);
                // The push happens while the thread holds the conditional's mutex, the same mutex
                // woken() takes before copying.
                woken_.push_back(i);
            }));
            EXPECT_TRUE(testutil::waitFor(
                [&] { return ipc::ConditionalTestAccess::waiterCount(c_) == static_cast<size_t>(i + 1); }));
        }
    }
    ~ThreeWaiters() {
        // Joining here keeps the threads from outliving c_ and woken_, which they use.
        for (auto& t : threads_)
            t.join(testutil::kDeadlineMs);
    }
    std::vector<int> woken() {
        Mutex::Lock lock(c_.mutex());
        return woken_;
    }

private:
    ipc::Conditional& c_;
    std::vector<ipc::Thread> threads_;
    std::vector<int> woken_;
};

TEST(ConditionalTest, NotifyOne_WakesLongestWaitingFirst) {
    ipc::Conditional c;
    ThreeWaiters waiters(c);
    // Notifying one at a time, and waiting until each woken thread has recorded itself, makes the
    // recorded order show the wake-up order.
    for (size_t n = 1; n <= 3; ++n) {
        c.notifyOne();
        ASSERT_TRUE(testutil::waitFor([&] { return waiters.woken().size() == n; }));
    }
    EXPECT_EQ(waiters.woken(), (std::vector<int>{0, 1, 2}));
}

TEST(ConditionalTest, NotifyAll_WakesEveryWaiter) {
    ipc::Conditional c;
    ThreeWaiters waiters(c);
    c.notifyAll();
    // The list must already be empty right after notifyAll returns, before any woken thread has
    // run.
    EXPECT_EQ(ipc::ConditionalTestAccess::waiterCount(c), 0u);
    ASSERT_TRUE(testutil::waitFor([&] { return waiters.woken().size() == 3; }));
}

// Three consumers take 500 items. Each consumer rechecks the queue after every wake, and done plus
// notifyAll at the end lets them all leave once the queue is empty.
TEST(ConditionalTest, Wait_ProducerAndConsumersLoseNothing) {
    ipc::Conditional c;
    std::vector<int> queue;
    int consumed = 0;
    bool done = false;
    std::vector<ipc::Thread> consumers;
    for (int i = 0; i < 3; ++i)
        consumers.push_back(startFn([&] {
            Mutex::Lock lock(c.mutex());
            for (;;) {
                while (queue.empty() && !done)
                    c.wait(lock, INFINITE);
                // Reaching here with an empty queue means done was set, so the consumer ends.
                if (queue.empty())
                    return;
                queue.pop_back();
                ++consumed;
            }
        }));
    for (int n = 0; n < 500; ++n) {
        Mutex::Lock lock(c.mutex());
        queue.push_back(n);
        c.notifyOne();
    }
    {
        Mutex::Lock lock(c.mutex());
        done = true;
        c.notifyAll();
    }
    for (auto& t : consumers)
        t.join(testutil::kDeadlineMs);
    EXPECT_EQ(consumed, 500);
}

}  // namespace
