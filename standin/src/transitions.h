// Timed transitions met by one evaluation of the world: the earliest time
// stamp ahead of the evaluation's "now" at which a test it made would come
// out otherwise. Whoever keeps a result for an unchanged document may keep
// it until then, and no longer.
#pragma once

#include <QtGlobal>

#include <limits>

namespace standin {

class TransitionWatch
{
public:
    TransitionWatch() : m_outer(current()) { current() = this; }
    ~TransitionWatch() { current() = m_outer; }
    TransitionWatch(const TransitionWatch &) = delete;
    TransitionWatch &operator=(const TransitionWatch &) = delete;

    qint64 earliest() const { return m_earliest; }

    // An evaluation at `now` tested "now >= at".
    static void note(qint64 at, qint64 now)
    {
        for (TransitionWatch *w = current(); w; w = w->m_outer)
            if (at > now && at < w->m_earliest)
                w->m_earliest = at;
    }

private:
    static TransitionWatch *&current()
    {
        thread_local TransitionWatch *watch = nullptr;
        return watch;
    }

    TransitionWatch *m_outer;
    qint64 m_earliest = std::numeric_limits<qint64>::max();
};

} // namespace standin
