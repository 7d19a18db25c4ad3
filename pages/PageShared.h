#pragma once

#include "base/Logger.h"

#include <QPointer>
#include <QString>

class AppService;
class AsyncOp;
class QLabel;

// The pages' shared record of the router being set up or checked.
extern QString g_routerMac;   // its WLAN MAC
extern bool g_routerViaLan;   // it was found over the cable

// The one log tag of the pages.
const LogTag &pagesLog();

// Worker pages hold at most one pending operation in a guarded pointer.
// First thing in the completion slot: hands the operation to deferred
// deletion and clears the pointer; the operation returned stays readable
// until control is back in the event loop.
AsyncOp *takeFinishedOp(QPointer<AsyncOp> &op);
// In onUnload: aborts and deletes an operation still pending, so that no
// callback reaches a page that is gone.
void dropPendingOp(QPointer<AsyncOp> &op);

// Puts a text from outside (a router's WiFi name) into a label's prompt as
// text: escaped, and the label told that its text is rich, or a prompt
// without markup would show the escapes themselves.
void setPromptWithName(QLabel *label, const QString &prompt, const QString &name);

// Once the router took new settings: joins it again by the new WiFi name,
// or over the cable, where no WLAN profile is joined, only searches again.
AsyncOp *reconnectSetUpRouter(AppService *service, const QString &mac, bool viaLan);
