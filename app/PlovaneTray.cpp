// Tray icon, menus and developer commands: not built yet. Until they are,
// start-up gets no menu bar, no tray icon and no shortcut, and each command
// does nothing.
#include "Plovane.h"

#include "AppLog.h"

#include <QAction>

void Plovane::buildMenus()
{
    appLog().debug(QStringLiteral("menus and tray icon not available yet"));
}

void Plovane::retranslateTrayMenu()
{
    if (m_quitAction)
        m_quitAction->setText(text(110012));
}

void Plovane::onJumpMenuAction() {}
void Plovane::onLangMenuAction() {}
void Plovane::onMainWindowMinimized() {}
void Plovane::onTrayIconActivated(QSystemTrayIcon::ActivationReason) {}
void Plovane::deferredHideWindow() {}
void Plovane::onBroadcastQuitEvent() {}
void Plovane::onRunAs() {}
void Plovane::startWlanService() {}
void Plovane::onWlanDiagnose() {}
void Plovane::onReloadQss() {}
void Plovane::toggleDebugFrame() {}
void Plovane::onQuestionButtonClicked() {}
