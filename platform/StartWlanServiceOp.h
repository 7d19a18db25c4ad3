#pragma once

#include <AsyncOp.h>

#include <QPointer>
#include <QString>
#include <QThread>

#include <standin/win32.h>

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

    class WorkerThread : public QThread
    {
    public:
        explicit WorkerThread(StartWlanServiceOp *op) : m_op(op) {}

    protected:
        void run() override;

    private:
        StartWlanServiceOp *m_op;
    };

    void runInThread();

protected:
    void doAbort() override;

private slots:
    void workerThreadFinished();

private:
    QString m_exePath;
    QString m_exeDir;
    QPointer<WorkerThread> m_worker;
    HANDLE m_abortEvent;
    bool m_launched = false;
    bool m_needsElevation;
};

// Sleep between two status queries of a starting service: a tenth of its
// wait hint, at least one and at most ten seconds.
int startPendingPollMs(DWORD waitHint);
// How long the service-start mode polls a service that stays start-pending.
constexpr int kStartPendingLimitMs = 60000;
