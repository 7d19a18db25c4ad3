#pragma once

#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>

class AsyncOp;
class Plovane;

// A modal wait on one operation: a short grace period with user input held
// back, then a nested loop with the main window disabled.
class AppWaiter : public QObject
{
    Q_OBJECT
public:
    AppWaiter(Plovane *app, int textId);
    ~AppWaiter() override;

    // True when the operation finished; otherwise it is aborted and false.
    bool wait(AsyncOp *op);
    void cancel();

private slots:
    void onOpFinished();

private:
    Plovane *m_app;
    QEventLoop m_graceLoop;
    QEventLoop m_modalLoop;
    QTimer m_graceTimer;
    int m_textId;
    bool m_cancelled = false;
    QPointer<AsyncOp> m_op;
};
