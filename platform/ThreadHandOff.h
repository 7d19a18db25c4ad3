#pragma once

// Qt is built without ThreadSanitizer, so the ordering its own futex locks
// give is invisible to it: a QThread::wait() that finds the thread already
// ended, or a queued call delivered without the loop sleeping first. Each
// place where the platform relies on that ordering names it here, so that
// the sanitizer still reports every access the hand-off does not order.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ThreadHandOff {

// The sending thread, right before it hands over through Qt.
inline void release(const void *key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(key));
#else
    (void)key;
#endif
}

// The receiving thread, right after Qt handed over.
inline void acquire(const void *key)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(key));
#else
    (void)key;
#endif
}

} // namespace ThreadHandOff
