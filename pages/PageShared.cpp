/*
 * Shared state and helpers for the setup pages. A page keeps its running operation in a guarded
 * pointer; either the completion slot takes it out, or unloading aborts and deletes it.
 */
#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "base/RawText.h"
#include "router/Bean.h"

#include <QLabel>

namespace {
const int kReconnectRetryDelayMs = 3000;
const int kReconnectRetries = 10;
} // namespace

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
    // Cleared before the abort: if that reports completion at once, a slot that starts with
    // takeFinishedOp gets null and can leave.
    op = nullptr;
    if (!pending)
        return;
    pending->abort();
    delete pending;
}

AsyncOp *reconnectSetUpRouter(AppService *service, const QString &mac, bool viaLan)
{
    const QString profile = viaLan ? QString() : service->wifiName();
    return service->bean()->reconnectRouter(kReconnectRetryDelayMs, kReconnectRetries, mac, profile, true);
}

void setPromptWithName(QLabel *label, const QString &prompt, const QString &name)
{
    label->setTextFormat(Qt::RichText);
    label->setText(prompt.arg(RawText::display(name).toHtmlEscaped()));
}
