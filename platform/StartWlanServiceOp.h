#pragma once

#include "base/AsyncOp.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QThread>

#include <windows.h>

// Starts the WLAN service through a second instance of the executable (the
// "-cmd=startWlanService" mode), through the elevation prompt when needed,
// and waits for that instance to end. Reports 0 when it was started.
class StartWlanServiceOp : public AsyncOp
{
    Q_OBJECT
public:
    StartWlanServiceOp(const QString &exePath, const QString &exeDir, bool needsElevation);
    ~StartWlanServiceOp() override;

    void start();

    // Works on copies of the operation's inputs, so that an aborted
    // operation can be deleted while the worker still waits for the
    // elevation prompt; the worker then ends on its own and deletes itself.
    class WorkerThread : public QThread
    {
    public:
        WorkerThread(StartWlanServiceOp *op, HANDLE abortEvent);
        ~WorkerThread() override;
        // The operation lets go: no report, and the abort event is the
        // worker's to close.
        void detach();

    protected:
        void run() override;

    private:
        void runInThread();

        QMutex m_lock;
        StartWlanServiceOp *m_op; // guarded by m_lock
        bool m_ownsEvent = false; // guarded by m_lock
        const QString m_exePath;
        const QString m_exeDir;
        const bool m_needsElevation;
        HANDLE m_abortEvent;
        bool m_launched = false;
    };

protected:
    void doAbort() override;

private slots:
    void workerThreadFinished();

private:
    QString m_exePath;
    QString m_exeDir;
    QPointer<WorkerThread> m_worker;
    HANDLE m_abortEvent;
    bool m_launched = false; // written by the worker before it reports
    bool m_needsElevation;
};

// Sleep between two status queries of a starting service: a tenth of its
// wait hint, at least one and at most ten seconds.
int startPendingPollMs(DWORD waitHint);
// How long the service-start mode polls a service that stays start-pending.
constexpr int kStartPendingLimitMs = 60000;
