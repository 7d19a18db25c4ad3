#pragma once

#include "base/AsyncOp.h"

#include <QThread>
#include <QVariantMap>

// An operation whose work runs once in a worker thread of its own and is
// reported on the GUI thread, where the operation lives.
class ThreadedAsyncOp : public AsyncOp
{
    Q_OBJECT
public:
    explicit ThreadedAsyncOp(QObject *parent = nullptr);
    ~ThreadedAsyncOp() override;

    void start();
    // The work; runs in the worker thread, exactly once.
    virtual int runInThread(QVariantMap &result);

    class WorkerThread : public QThread
    {
    public:
        explicit WorkerThread(ThreadedAsyncOp *op);

    protected:
        void run() override;

    private:
        ThreadedAsyncOp *m_op;
    };

protected:
    // Subclass destructors call this before they release anything the work
    // still uses.
    void waitForWorker();

private slots:
    void onWorkerThreadFinished(int status, QVariantMap result);

private:
    WorkerThread *m_worker;
};
