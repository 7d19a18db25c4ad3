// Waits of the simulated machine. Every wait of a process sleeps on one
// condition, woken when an object of this process changes and, for a named
// object, by its watcher thread when another process changes it.
#include "standin/src/waits.h"

#include "standin/machine.h"
#include "standin/src/events.h"
#include "standin/synch.h"

#include <chrono>
#include <condition_variable>

namespace standin {

namespace {

// Never destroyed: a thread may still wait on them when the process exits
// (destroying a waited-on condition variable blocks for ever).
std::mutex &g_waitMutex = *new std::mutex;
std::condition_variable &g_waitCond = *new std::condition_variable;

} // namespace

std::mutex &waitMutex()
{
    return g_waitMutex;
}

void notifyWaiters()
{
    std::lock_guard<std::mutex> lock(g_waitMutex);
    g_waitCond.notify_all();
}

} // namespace standin

using namespace standin;

extern "C" {

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                    DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    Waitable *objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = objectAs<Waitable>(handles[i]);
        if (!objects[i] || !waitAllowed(objects[i])) {
            SetLastError(objects[i] ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    using Clock = std::chrono::steady_clock;
    const bool infinite = milliseconds == INFINITE;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(infinite ? 0 : scaledMs(milliseconds));
    std::unique_lock<std::mutex> lock(g_waitMutex);
    for (;;) {
        if (waitAll) {
            bool all = true;
            for (DWORD i = 0; i < count && all; ++i)
                all = objects[i]->signaledLocked();
            if (all) {
                DWORD abandoned = count;
                for (DWORD i = 0; i < count; ++i) {
                    objects[i]->consumeLocked();
                    if (objects[i]->tookAbandonedLocked() && abandoned == count)
                        abandoned = i;
                }
                return abandoned < count ? WAIT_ABANDONED_0 + abandoned : WAIT_OBJECT_0;
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->signaledLocked() && objects[i]->consumeLocked())
                    return (objects[i]->tookAbandonedLocked() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
            }
        }
        if (infinite) {
            g_waitCond.wait(lock);
        } else {
            if (Clock::now() >= deadline)
                return WAIT_TIMEOUT;
            g_waitCond.wait_until(lock, deadline);
        }
    }
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

BOOL WINAPI GetOverlappedResult(HANDLE, LPOVERLAPPED overlapped, LPDWORD bytesTransferred, BOOL wait)
{
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The request's completer writes the status before it sets the event.
    ULONG_PTR status = __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
    if (status == ERROR_IO_PENDING) {
        if (!wait || !overlapped->hEvent) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (WaitForSingleObject(overlapped->hEvent, INFINITE) != WAIT_OBJECT_0)
            return FALSE;
        status = __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
    }
    if (bytesTransferred)
        *bytesTransferred = DWORD(__atomic_load_n(&overlapped->InternalHigh, __ATOMIC_ACQUIRE));
    if (status != ERROR_SUCCESS) {
        SetLastError(DWORD(status));
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
