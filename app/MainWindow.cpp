/*
 * Turns the window's mouse, state, close and native events into moves of the window or queued
 * calls by name on the application object. A left-button press stores an offset, and mouse moves
 * place the window from it until a release. setWaiter() disables the window and keeps the waiter
 * for closeEvent(), until clearWaiter() undoes both. Native messages reach winEvent() first and go
 * on to Qt only if it declines them.
 */
#include "app/MainWindow.h"

#include "app/AppWaiter.h"
#include "app/ClientArea.h"
#include "app/Plovane.h"

#include "router/Bean.h"
#include "platform/System.h"

#include <windows.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    m_clientArea = new ClientArea;
    setCentralWidget(m_clientArea);
}

ClientArea *MainWindow::clientArea() const
{
    return m_clientArea;
}

void MainWindow::setWaiter(AppWaiter *waiter)
{
    m_waiter = waiter;
    setEnabled(false);
}

void MainWindow::clearWaiter()
{
    m_waiter = nullptr;
    setEnabled(true);
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    QMainWindow::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // With the window at (100, 50), a press at (130, 70) stores (30, 20); moving to (200, 90)
        // then puts the window at (170, 70), so the grabbed point stays under the cursor.
        m_dragOffset = event->globalPosition().toPoint() - pos();
        m_dragging = true;
        event->accept();
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    QMainWindow::mouseReleaseEvent(event);
    m_dragging = false;
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    QMainWindow::mouseMoveEvent(event);
    if (m_dragging) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_waiter) {
        // The wait ends instead; the window stays.
        m_waiter->cancel();
        // Ignoring the event makes close() return false, which keeps onQuitNow() from ending the
        // event loop.
        event->ignore();
    }
}

bool MainWindow::winEvent(MSG *message, long *result)
{
    auto *app = qobject_cast<Plovane *>(QCoreApplication::instance());
    System *system = (app && app->m_bean) ? app->m_bean->system() : nullptr;
    if (system && system->winEvent(message, result)) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), "onAppInstanceActivated",
                                  Qt::QueuedConnection);
        return true;
    }
    return false;
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // Only the step into the minimised state is reported; a further state change while
        // minimised is not.
        if (!(change->oldState() & Qt::WindowMinimized) && (windowState() & Qt::WindowMinimized))
            QMetaObject::invokeMethod(QCoreApplication::instance(), "onMainWindowMinimized",
                                      Qt::QueuedConnection);
    }
    QMainWindow::changeEvent(event);
}

bool MainWindow::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
    if (eventType == "windows_generic_MSG") {
        long handled = 0;
        if (winEvent(static_cast<MSG *>(message), &handled)) {
            if (result)
                *result = handled;
            return true;
        }
    }
    return QMainWindow::nativeEvent(eventType, message, result);
}
