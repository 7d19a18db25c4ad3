// Events of the simulated machine.
//
// An unnamed event lives in this process. A named event is a named kernel
// object whose block holds its state word and the access list it was made
// with; it goes back to not set once no process holds it.
#include "standin/src/events.h"

#include "standin/src/liveness.h"
#include "standin/src/namedobject.h"
#include "standin/src/security.h"
#include "standin/src/waits.h"
#include "standin/machine.h"
#include "standin/src/wide.h"
#include "standin/synch.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstring>

namespace standin {

namespace {

constexpr uint32_t kEventMagic = 0x5a455631; // "ZEV1"
// The list has a fixed size inside the shared block, so initialise drops entries beyond the
// eighth.
constexpr int kMaxAces = 8;
// A named event changes only through announced changes: its watcher sleeps
// until one comes.
constexpr long kEventPollNs = 0;

// One entry of the access list, with the SID stored inline because a pointer would mean nothing in
// another process.
struct Ace
{
    uint32_t mask;
    char sid[60];
};

// The layout that processes sharing the event agree on. head must stay the first member, because
// SharedHead pointers are cast to SharedEvent and back. set is atomic since processes change it
// without a common lock.
struct SharedEvent
{
    SharedHead head;
    uint32_t manualReset;
    std::atomic<uint32_t> set;
    // Tells a missing list, which grants full access, from an empty one, which grants nothing.
    uint32_t hasAcl;
    uint32_t aceCount;
    Ace aces[kMaxAces];
};

NamedObject::Kind &eventKind()
{
    static NamedObject::Kind kind("events", kEventMagic, sizeof(SharedEvent), kEventPollNs);
    return kind;
}

// Replaces GENERIC_ALL by the event's own full rights and leaves other bits alone: 0x10000000
// becomes 0x1F0003.
uint32_t mapGeneric(uint32_t mask)
{
    if (mask & GENERIC_ALL)
        mask = (mask & ~GENERIC_ALL) | EVENT_ALL_ACCESS;
    return mask;
}

// Joins the masks of the entries that apply: Everyone, Authenticated Users and, if the process is
// elevated, Administrators. Other SIDs are ignored. With 0x100000 for Everyone and GENERIC_ALL for
// Administrators, a plain process gets 0x100000 and an elevated one 0x1F0003.
uint32_t grantedAccess(const SharedEvent *block)
{
    if (!block->hasAcl)
        return EVENT_ALL_ACCESS;
    const bool admin = processElevated();
    uint32_t granted = 0;
    for (uint32_t i = 0; i < block->aceCount && i < uint32_t(kMaxAces); ++i) {
        const QString sid = QString::fromLatin1(block->aces[i].sid);
        const bool applies = sid == QLatin1String("S-1-1-0") || sid == QLatin1String("S-1-5-11")
                             || (admin && sid == QLatin1String("S-1-5-32-544"));
        if (applies)
            granted |= mapGeneric(block->aces[i].mask);
    }
    return granted;
}

class NamedEvent : public NamedObject
{
public:
    SharedEvent *event() const { return block<SharedEvent>(); }

protected:
    // Gone with the last handle: a later creation starts afresh.
    void vanished() override
    {
        event()->set.store(0);
        announceChange(&event()->head);
    }
};

// Carries one caller's request through NamedObject::open: admit checks rights against an existing
// block, initialise fills a new one, and make and wrap build the object and its handle.
class EventOpening : public NamedObject::Opening
{
public:
    // name: as the caller gave it, for the journal.
    EventOpening(const QString &name, bool manual, bool initial, const AclSpec &acl, uint32_t desired)
        : m_name(name), m_manual(manual), m_initial(initial), m_acl(acl), m_desired(desired)
    {
    }

    bool admit(const SharedHead *head) override
    {
        // One requested bit that isn't granted refuses the whole request: asking 0x100002 where
        // 0x100000 is granted leaves 0x2.
        if (m_desired & ~grantedAccess(reinterpret_cast<const SharedEvent *>(head))) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        return true;
    }

    // Relies on a zeroed block: aceCount is incremented without being reset, and the copied SID,
    // cut to 59 characters, gets no terminator of its own.
    void initialise(SharedHead *head) override
    {
        auto *block = reinterpret_cast<SharedEvent *>(head);
        block->manualReset = m_manual ? 1 : 0;
        block->set.store(m_initial ? 1 : 0);
        block->hasAcl = m_acl.present ? 1 : 0;
        for (const auto &ace : m_acl.aces) {
            if (block->aceCount >= uint32_t(kMaxAces))
                break;
            Ace &a = block->aces[block->aceCount++];
            a.mask = ace.first;
            const QByteArray sid = ace.second.toLatin1().left(sizeof(a.sid) - 1);
            std::memcpy(a.sid, sid.constData(), size_t(sid.size()));
        }
    }

    NamedObject *make() override { return new NamedEvent; }
    ObjectHandle *wrap(NamedObject *object, bool created) override;

private:
    QString m_name;
    bool m_manual;
    bool m_initial;
    AclSpec m_acl;
    uint32_t m_desired;
};

// A handle to either kind of event. A named one keeps its state in the shared block; an unnamed
// one uses m_manual and m_set, guarded by waitMutex().
class EventObject : public ObjectHandle
{
public:
    // Unnamed event.
    EventObject(bool manual, bool initial) : ObjectHandle(nullptr, EVENT_ALL_ACCESS), m_manual(manual), m_set(initial)
    {
    }
    EventObject(NamedEvent *named, uint32_t access) : ObjectHandle(named, access) {}

    // Takes no lock itself, so for an unnamed event the caller must already hold waitMutex().
    bool signaledLocked() override
    {
        if (m_named)
            return m_named->event()->set.load() != 0;
        return m_set;
    }
    // Takes the signal for one waiter. A manual-reset event stays set; an auto-reset one is
    // cleared. For a named event the compare-and-exchange from 1 to 0 lets just one of several
    // competing processes succeed.
    bool consumeLocked() override
    {
        if (m_named) {
            SharedEvent *block = m_named->event();
            if (block->manualReset)
                return block->set.load() != 0;
            uint32_t expected = 1;
            return block->set.compare_exchange_strong(expected, 0);
        }
        if (!m_set)
            return false;
        if (!m_manual)
            m_set = false;
        return true;
    }
    // For a named event the store comes before the announcement, so a watcher it wakes sees the
    // new state. Waking this process's waiters is left to SetEvent.
    void setState(bool on)
    {
        if (m_named) {
            m_named->event()->set.store(on ? 1 : 0);
            announceChange(&m_named->event()->head);
            return;
        }
        std::lock_guard<std::mutex> lock(waitMutex());
        m_set = on;
    }
    QString name() const { return m_named ? m_named->key() : QString(); }

private:
    NamedEvent *const m_named = named<NamedEvent>(); // null when unnamed
    bool m_manual = false;
    bool m_set = false;
};

HANDLE createEvent(LPSECURITY_ATTRIBUTES attributes, bool manual, bool initial, LPCWSTR name,
                   uint32_t desired)
{
    const QString n = fromWide(name);
    if (n.isEmpty()) {
        // Clears a stale error, since callers of CreateEvent look for ERROR_ALREADY_EXISTS even
        // after success.
        SetLastError(ERROR_SUCCESS);
        return registerHandle(new EventObject(manual, initial));
    }
    EventOpening opening(n, manual, initial, aclOf(attributes), mapGeneric(desired));
    return NamedObject::open(eventKind(), n, NamedObject::OpenMode::Create, opening);
}

ObjectHandle *EventOpening::wrap(NamedObject *object, bool created)
{
    if (created) {
        QJsonArray aces;
        for (const auto &a : m_acl.aces)
            aces.append(QStringLiteral("0x%1:%2").arg(a.first, 8, 16, QLatin1Char('0')).arg(a.second));
        QJsonObject fields{{QStringLiteral("name"), m_name},
                           {QStringLiteral("manualReset"), m_manual},
                           {QStringLiteral("initial"), m_initial}};
        if (m_acl.present)
            fields.insert(QStringLiteral("acl"), aces);
        journal(QStringLiteral("event.create"), fields);
    }
    // The creator has every right, an opener the ones it asked for.
    return new EventObject(static_cast<NamedEvent *>(object), created ? uint32_t(EVENT_ALL_ACCESS) : m_desired);
}

} // namespace

// Objects that aren't events fail the cast and are allowed; only an event handle lacking
// SYNCHRONIZE is refused.
bool waitAllowed(Waitable *object)
{
    auto *e = dynamic_cast<EventObject *>(object);
    return !e || (e->access() & SYNCHRONIZE);
}

QStringList namedEventAcl(const QString &name)
{
    QStringList out;
    NamedObject::inspect(eventKind(), name, [&out](SharedHead *head) {
        const auto *block = reinterpret_cast<const SharedEvent *>(head);
        if (!block->hasAcl)
            return;
        for (uint32_t i = 0; i < block->aceCount && i < uint32_t(kMaxAces); ++i)
            out.append(QStringLiteral("0x%1:%2")
                           .arg(block->aces[i].mask, 8, 16, QLatin1Char('0'))
                           .arg(QString::fromLatin1(block->aces[i].sid)));
    });
    return out;
}

int namedEventHolders(const QString &name)
{
    return NamedObject::inspect(eventKind(), name);
}

} // namespace standin

using namespace standin;

extern "C" {

// Asks for full access, so opening an existing event this way is refused if its list grants less.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                           LPCWSTR name)
{
    return createEvent(attributes, manualReset, initialState, name, EVENT_ALL_ACCESS);
}

HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags,
                             DWORD desiredAccess)
{
    return createEvent(attributes, flags & CREATE_EVENT_MANUAL_RESET, flags & CREATE_EVENT_INITIAL_SET,
                       name, desiredAccess);
}

HANDLE WINAPI OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name)
{
    // The state and list arguments are placeholders: OpenOnly creates nothing, and wrap uses only
    // the access mask then.
    EventOpening opening(QString(), false, false, AclSpec(), mapGeneric(desiredAccess));
    return NamedObject::open(eventKind(), fromWide(name), NamedObject::OpenMode::OpenOnly, opening);
}

BOOL WINAPI SetEvent(HANDLE event)
{
    EventObject *e = objectWithRight<EventObject>(event, EVENT_MODIFY_STATE);
    if (!e)
        return FALSE;
    e->setState(true);
    if (!e->name().isEmpty())
        journal(QStringLiteral("event.set"), QJsonObject{{QStringLiteral("name"), e->name()}});
    // Comes after the state change, so that waiters checking again find the event set.
    notifyWaiters();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event)
{
    EventObject *e = objectWithRight<EventObject>(event, EVENT_MODIFY_STATE);
    if (!e)
        return FALSE;
    // No waiters are notified, because clearing an event can't satisfy a wait.
    e->setState(false);
    return TRUE;
}

} // extern "C"
