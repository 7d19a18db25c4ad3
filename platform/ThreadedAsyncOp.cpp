/*
 * Runs runInThread() on a worker thread, then posts its status and values to the operation, whose
 * own thread stores them and announces the end. The release and acquire calls pair up by key: the
 * operation for the result, the worker for its end.
 */
#include "platform/ThreadedAsyncOp.h"

#include "platform/ThreadHandOff.h"

#include <QMetaObject>

ThreadedAsyncOp::ThreadedAsyncOp(QObject *parent) : AsyncOp(parent), m_worker(new WorkerThread(this)) {}

ThreadedAsyncOp::~ThreadedAsyncOp()
{
    waitForWorker();
    delete m_worker;
}

void ThreadedAsyncOp::start()
{
    m_worker->start(QThread::InheritPriority);
}

int ThreadedAsyncOp::runInThread(QVariantMap &)
{
    return StatusOk;
}

void ThreadedAsyncOp::waitForWorker()
{
    // Returns at once if the thread was never started, so an unstarted operation can be destroyed
    // too.
    m_worker->wait();
    ThreadHandOff::acquire(m_worker);
}

void ThreadedAsyncOp::onWorkerThreadFinished(int status, QVariantMap result)
{
    ThreadHandOff::acquire(this);
    setValues(result);
    notifyFinished(status);
}

ThreadedAsyncOp::WorkerThread::WorkerThread(ThreadedAsyncOp *op) : QThread(nullptr), m_op(op) {}

void ThreadedAsyncOp::WorkerThread::run()
{
    QVariantMap result;
    const int status = m_op->runInThread(result);
    // Always posted, so finished() never comes from inside the factory.
    ThreadHandOff::release(m_op);
    QMetaObject::invokeMethod(m_op, "onWorkerThreadFinished", Qt::QueuedConnection, Q_ARG(int, status),
                              Q_ARG(QVariantMap, result));
    ThreadHandOff::release(this);
}
