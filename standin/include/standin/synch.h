// The stand-in's side of kernel objects: what the wait functions wait on,
// the modules it serves from its own code, and views of named events and
// mutexes for tests.
#pragma once

#include "standin/handles.h"

#include <windows.h>

#include <QString>
#include <QStringList>

namespace standin {

// A kernel object that waits can be made on. The state is read and consumed
// under the one wait lock of the process.
class Waitable : public KernelObject
{
public:
    virtual bool signaledLocked() = 0;
    // The wait is to be satisfied by this object: auto-reset objects clear
    // here; false when another process took the signal first.
    virtual bool consumeLocked() { return true; }
    // Asked right after a consume succeeded: it took over a mutex whose
    // owner had ended without releasing it.
    virtual bool tookAbandonedLocked() { return false; }
};
// Wakes every waiting thread of this process so it re-reads the states.
void notifyWaiters();

// A module the stand-in serves from its own code; the world's
// "modules.<name>" can hide it ("missing") or some of its functions ("lacks").
struct BuiltinFunction
{
    const char *name;
    FARPROC address;
};
bool registerBuiltinModule(const char *name, const BuiltinFunction *functions, int count);

// The access list a named event was created with, as "MASK:SID" entries
// (e.g. "0x00100002:S-1-5-11"); empty when the event has none or is gone.
QStringList namedEventAcl(const QString &name);
// Number of processes holding the named event open.
int namedEventHolders(const QString &name);
// The process that owns the named mutex, 0 when it is free or gone (an
// owner that ended counts as none).
int namedMutexOwner(const QString &name);

} // namespace standin
