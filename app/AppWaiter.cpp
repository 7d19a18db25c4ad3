/*
 * Makes asynchronous work look synchronous to the caller while events go on being handled. wait()
 * runs a brief grace loop, then a modal loop if the operation is still going. onOpFinished() and
 * cancel() both merely end the loops; wait() then looks at the operation itself to decide the
 * result.
 */
#include "app/AppWaiter.h"

#include "app/MainWindow.h"
#include "app/Plovane.h"

#include "base/AsyncOp.h"
#include "base/TimeScale.h"

AppWaiter::AppWaiter(Plovane *app, int textId) : QObject(nullptr), m_app(app), m_textId(textId)
{
    m_graceTimer.setSingleShot(true);
}

AppWaiter::~AppWaiter() = default;

bool AppWaiter::wait(AsyncOp *op)
{
    if (!op)
        return false;
    if (op->isFinished())
        return true;
    if (op->isAborted())
        return false;

    // Held in a QPointer, since the operation may be deleted while a nested loop runs; the wait
    // then returns false.
    m_op = op;
    m_cancelled = false;
    connect(op, &AsyncOp::finished, this, &AppWaiter::onOpFinished);

    // Input waits; timers, replies and queued calls go on.
    connect(&m_graceTimer, &QTimer::timeout, &m_graceLoop, &QEventLoop::quit);
    m_graceTimer.start(TimeScale::ms(200));
    m_graceLoop.exec(QEventLoop::ExcludeUserInputEvents);
    m_graceTimer.stop();
    disconnect(&m_graceTimer, nullptr, &m_graceLoop, nullptr);

    // Tested again because a quit() sent to m_modalLoop before its exec() has no effect; entering
    // it after an early finish or cancel would leave nothing to end it.
    if (m_op && !m_op->isFinished() && !m_cancelled) {
        QPointer<MainWindow> window = m_app ? m_app->m_mainWindow : nullptr;
        if (window)
            window->setWaiter(this);
        // Returns at once when the application is quitting.
        m_modalLoop.exec();
        if (window)
            window->clearWaiter();
    }

    if (m_op)
        disconnect(m_op, &AsyncOp::finished, this, &AppWaiter::onOpFinished);
    // A cancel, a quit or an operation gone elsewhere all end unfinished.
    const bool finished = m_op && m_op->isFinished();
    // Aborted after the disconnect, so a finished signal from the abort would not come back to
    // this waiter.
    if (!finished && m_op)
        m_op->abort();
    m_op = nullptr;
    return finished;
}

void AppWaiter::cancel()
{
    m_cancelled = true;
    m_graceLoop.quit();
    m_modalLoop.quit();
}

void AppWaiter::onOpFinished()
{
    m_graceLoop.quit();
    m_modalLoop.quit();
}
