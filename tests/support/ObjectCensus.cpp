#include "tests/support/ObjectCensus.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QTimer>

// Qt's table of debugging hooks (exported by QtCore): its version, its size,
// the Qt version, then the object-added and object-removed callbacks.
extern Q_DECL_IMPORT quintptr qtHookData[];

namespace {

enum { HookSize = 1, HookQtVersion = 2, HookAddObject = 3, HookRemoveObject = 4 };
using ObjectHook = void (*)(QObject *);

// Never destroyed: objects outlive every static of this file.
QMutex &mutex()
{
    static auto *m = new QMutex;
    return *m;
}

// The creating thread by its native id: QThread::currentThread() could
// itself create an object inside the hook.
QHash<QObject *, Qt::HANDLE> &live()
{
    static auto *h = new QHash<QObject *, Qt::HANDLE>;
    return *h;
}

ObjectHook g_nextAdd = nullptr;
ObjectHook g_nextRemove = nullptr;

void onAdd(QObject *o)
{
    {
        QMutexLocker lock(&mutex());
        live().insert(o, QThread::currentThreadId());
    }
    if (g_nextAdd)
        g_nextAdd(o);
}

void onRemove(QObject *o)
{
    {
        QMutexLocker lock(&mutex());
        live().remove(o);
    }
    if (g_nextRemove)
        g_nextRemove(o);
}

} // namespace

bool ObjectCensus::install()
{
    static const bool installed = [] {
        if (qtHookData[HookSize] <= HookRemoveObject || qtHookData[HookQtVersion] != QT_VERSION)
            return false;
        g_nextAdd = reinterpret_cast<ObjectHook>(qtHookData[HookAddObject]);
        g_nextRemove = reinterpret_cast<ObjectHook>(qtHookData[HookRemoveObject]);
        qtHookData[HookAddObject] = reinterpret_cast<quintptr>(&onAdd);
        qtHookData[HookRemoveObject] = reinterpret_cast<quintptr>(&onRemove);
        return true;
    }();
    return installed;
}

ObjectCensusCounts ObjectCensus::count()
{
    ObjectCensusCounts c;
    const Qt::HANDLE self = QThread::currentThreadId();
    QMutexLocker lock(&mutex());
    // Objects of this thread are destroyed on it, so none is half gone here.
    for (auto it = live().cbegin(); it != live().cend(); ++it) {
        if (it.value() != self)
            continue;
        QObject *o = it.key();
        if (o->inherits("AsyncOp"))
            ++c.ops;
        else if (o->inherits("QNetworkReply"))
            ++c.replies;
        else if (auto *t = qobject_cast<QTimer *>(o))
            c.activeTimers += t->isActive() ? 1 : 0;
    }
    return c;
}
