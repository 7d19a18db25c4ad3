#include "PageShared.h"

#include <AsyncOp.h>

QString g_routerMac;
bool g_routerViaLan = false;

const LogTag &pagesLog()
{
    static const LogTag tag("Pages");
    return tag;
}

AsyncOp *takeFinishedOp(QPointer<AsyncOp> &op)
{
    AsyncOp *finished = op;
    op = nullptr;
    if (finished)
        finished->deleteLater();
    return finished;
}

void dropPendingOp(QPointer<AsyncOp> &op)
{
    AsyncOp *pending = op;
    op = nullptr;
    if (!pending)
        return;
    pending->abort();
    delete pending;
}
