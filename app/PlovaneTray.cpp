// Tray icon, the developer menus, the hidden frame shortcut and the help
// document.
#include "app/Plovane.h"

#include "app/AppLog.h"
#include "app/AppPage.h"
#include "app/DetailUiHelper.h"
#include "app/MainWindow.h"

#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "platform/System.h"
#include "base/TimeScale.h"

#include <QAction>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenuBar>
#include <QUrl>

namespace {

// Time between the minimize notice and hiding the window.
const int kHideDelayMs = 120;
const int kQuitTextId = 110012;
const int kStartServiceTextId = 110001;

// May give null, so callers test the result before use.
System *systemOf(Bean *bean)
{
    return bean ? bean->system() : nullptr;
}

} // namespace

// Without a main window only the tray part is built. A second call would append a second set of
// entries, so it should run once.
void Plovane::buildMenus()
{
    if (m_mainWindow) {
        QMenuBar *bar = m_mainWindow->menuBar();
        QMenu *jump = bar->addMenu(tr("Jump"));
        for (const PageRegistration &entry : pageRegistry()) {
            // Drops the first two characters of the class name. The rest is more than a label:
            // onJumpMenuAction hands the action's text to navigateTo, so it must stay
            // untranslated.
            const QString pageName = QString::fromUtf8(entry.className).mid(2);
            QAction *action = jump->addAction(pageName);
            connect(action, SIGNAL(triggered()), this, SLOT(onJumpMenuAction()));
        }

        QMenu *language = bar->addMenu(tr("Language"));
        for (const char *lang : {"zh", "en"}) {
            // The text is the language code that onLangMenuAction passes to setLanguage, so it is
            // not translated either.
            QAction *action = language->addAction(QString::fromLatin1(lang));
            connect(action, SIGNAL(triggered()), this, SLOT(onLangMenuAction()));
        }

        QMenu *debug = bar->addMenu(tr("Debug"));
        // SLOT() yields a string that is matched at run time; after renaming a slot, a stale entry
        // here still compiles but no longer connects.
        const struct {
            const char *text;
            const char *slot;
        } commands[] = {
            {"Broadcast Quit Event", SLOT(onBroadcastQuitEvent())},
            {"Run As...", SLOT(onRunAs())},
            {"Start Wlan service", SLOT(startWlanService())},
            {"Wlan Diagnose", SLOT(onWlanDiagnose())},
            {"Reload Qss", SLOT(onReloadQss())},
            {"Toggle frame", SLOT(toggleDebugFrame())},
            {"Check Network", SLOT(onNetworkConnectionChanged())},
        };
        for (const auto &command : commands) {
            QAction *action = debug->addAction(tr(command.text));
            connect(action, SIGNAL(triggered()), this, command.slot);
        }
    }

    m_trayMenu.setObjectName(QStringLiteral("trayMenu"));
    // Created without text; retranslateTrayMenu fills it in, and can do so again after a language
    // change.
    m_quitAction = m_trayMenu.addAction(QString());
    connect(m_quitAction, SIGNAL(triggered()), this, SLOT(onQuitNow()));

    m_trayIcon.setIcon(m_appIcon);
    m_trayIcon.setContextMenu(&m_trayMenu);
    connect(&m_trayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
            SLOT(onTrayIconActivated(QSystemTrayIcon::ActivationReason)));

    if (m_mainWindow) {
        auto *shortcut = new QAction(this);
        // One sequence of four chords, pressed one after another: Ctrl+Alt with T, then A, M and
        // X.
        shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T, Qt::CTRL | Qt::ALT | Qt::Key_A,
                                           Qt::CTRL | Qt::ALT | Qt::Key_M, Qt::CTRL | Qt::ALT | Qt::Key_X));
        shortcut->setShortcutContext(Qt::WindowShortcut);
        // A window shortcut works through the widget its action was added to; being a child of
        // this object would not be enough.
        m_mainWindow->addAction(shortcut);
        connect(shortcut, SIGNAL(triggered()), this, SLOT(toggleDebugFrame()));
    }
}

void Plovane::retranslateTrayMenu()
{
    // Null until buildMenus has run, so an earlier call does nothing.
    if (m_quitAction)
        m_quitAction->setText(text(kQuitTextId));
}

void Plovane::onMainWindowMinimized()
{
    // The icon appears before the window goes, which leaves the user a way back through
    // onTrayIconActivated.
    m_trayIcon.show();
    // Each call makes its own single-shot timer, which deferredHideWindow deletes once it has
    // fired.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, SIGNAL(timeout()), this, SLOT(deferredHideWindow()));
    timer->start(TimeScale::ms(kHideDelayMs));
}

void Plovane::deferredHideWindow()
{
    if (m_mainWindow)
        m_mainWindow->hide();
    // The sender is the timer only when the slot was reached through its signal; on a direct call
    // there is nothing to delete.
    if (auto *timer = qobject_cast<QTimer *>(sender()))
        timer->deleteLater();
}

void Plovane::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu opens by itself.
    if (reason == QSystemTrayIcon::Trigger)
        showMainWindow();
}

void Plovane::onJumpMenuAction()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        navigateTo(action->text(), QVariantMap());
}

void Plovane::onLangMenuAction()
{
    if (auto *action = qobject_cast<QAction *>(sender()))
        setLanguage(action->text());
}

void Plovane::onBroadcastQuitEvent()
{
    if (System *system = systemOf(m_bean))
        system->broadcastQuitEvent();
}

void Plovane::onRunAs()
{
    if (System *system = systemOf(m_bean))
        system->runAs(m_mainWindow, applicationFilePath());
}

void Plovane::startWlanService()
{
    System *system = systemOf(m_bean);
    // A null operation means there is nothing to wait for. Otherwise it is deleted here as soon as
    // waitModal returns, so nothing may hold on to it.
    AsyncOp *op = system ? system->startWlanService() : nullptr;
    if (!op)
        return;
    waitModal(op, kStartServiceTextId);
    delete op;
}

void Plovane::onWlanDiagnose() {}

void Plovane::onReloadQss()
{
    DetailUiHelper::instance()->applyStyleSheet();
}

// The menu bar's visibility is the only record of the current state: a visible bar means framed,
// and the toggle switches frame and bar together.
void Plovane::toggleDebugFrame()
{
    if (!m_mainWindow)
        return;
    // Asked of the window, not the screen: the window may be hidden.
    if (m_mainWindow->menuBar()->isVisibleTo(m_mainWindow)) {
        m_mainWindow->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        m_mainWindow->menuBar()->hide();
    } else {
        m_mainWindow->setWindowFlags(Qt::Window);
        m_mainWindow->menuBar()->show();
    }
    // A new native window: the instance mark must follow it.
    if (System *system = systemOf(m_bean))
        system->markInstanceWindow(m_mainWindow);
    // Changing the window flags hides the window in Qt, so it must be shown again; a window that
    // was hidden before the toggle appears too.
    m_mainWindow->show();
}

void Plovane::onQuestionButtonClicked()
{
    // The document is looked up beside the executable, not in the working directory, and opens in
    // the system's default viewer.
    QDesktopServices::openUrl(QUrl::fromLocalFile(applicationDirPath() + QStringLiteral("/help.pdf")));
}
