/*
 * Launches the executable again on a worker thread, as the elevation prompt and the wait for the
 * child can block for long. start() creates the worker; its run() stores the outcome in the
 * operation and queues workerThreadFinished(), which reports it unless the operation was aborted.
 * Both sides share the abort event, and the state under the worker's lock settles who closes it
 * and whether the operation may still be touched.
 */
#include "platform/StartWlanServiceOp.h"

#include "platform/SystemLog.h"
#include "platform/ThreadHandOff.h"

#include <QDir>

#include <windows.h>
#include <shellapi.h>

#include <string>

StartWlanServiceOp::StartWlanServiceOp(const QString &exePath, const QString &exeDir, bool needsElevation)
    : AsyncOp(nullptr), m_exePath(exePath), m_exeDir(exeDir),
      m_abortEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)), m_needsElevation(needsElevation)
{
}

StartWlanServiceOp::~StartWlanServiceOp()
{
    // A running worker is waited for unless abort() came first: the abort
    // event ends its wait for the second instance, but not an elevation
    // prompt still open, so the worker is left to finish on its own.
    if (m_worker) {
        if (isAborted() && !m_worker->isFinished()) {
            m_worker->detach();
            // The event is not closed here: after detach() it belongs to the worker, which may
            // still wait on it.
            return;
        }
        m_worker->wait();
        ThreadHandOff::acquire(m_worker.data());
        delete m_worker.data();
    }
    if (m_abortEvent)
        CloseHandle(m_abortEvent);
}

void StartWlanServiceOp::start()
{
    m_worker = new WorkerThread(this, m_abortEvent);
    // Frees a worker that its operation let go of; a kept one is deleted by
    // whichever comes first, this or the operation (the pointer is guarded).
    connect(m_worker, &QThread::finished, m_worker, &QObject::deleteLater);
    m_worker->start(QThread::InheritPriority);
}

StartWlanServiceOp::WorkerThread::WorkerThread(StartWlanServiceOp *op, HANDLE abortEvent)
    : m_op(op), m_exePath(op->m_exePath), m_exeDir(op->m_exeDir), m_needsElevation(op->m_needsElevation),
      m_abortEvent(abortEvent)
{
}

StartWlanServiceOp::WorkerThread::~WorkerThread()
{
    QMutexLocker locker(&m_lock);
    if (m_ownsEvent && m_abortEvent)
        CloseHandle(m_abortEvent);
}

void StartWlanServiceOp::WorkerThread::detach()
{
    // run() reports under the same lock, so this waits out a report in progress and the worker
    // never touches an operation that is already destroyed.
    QMutexLocker locker(&m_lock);
    m_op = nullptr;
    m_ownsEvent = true;
}

void StartWlanServiceOp::WorkerThread::run()
{
    // Runs without the lock, or detach() would hold up the destructor until the prompt and the
    // child are done.
    runInThread();
    QMutexLocker locker(&m_lock);
    if (m_op) {
        m_op->m_launched = m_launched;
        ThreadHandOff::release(m_op);
        QMetaObject::invokeMethod(m_op, "workerThreadFinished", Qt::QueuedConnection);
    }
    ThreadHandOff::release(this);
}

void StartWlanServiceOp::WorkerThread::runInThread()
{
    const std::u16string file = QDir::toNativeSeparators(m_exePath).toStdU16String();
    const std::u16string dir = QDir::toNativeSeparators(m_exeDir).toStdU16String();
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = m_needsElevation ? u"runas" : u"open";
    info.lpFile = file.c_str();
    info.lpParameters = u"-cmd=startWlanService";
    info.lpDirectory = dir.c_str();
    info.nShow = SW_SHOW;
    const BOOL ok = ShellExecuteExW(&info);
    const DWORD error = GetLastError();
    systemLog().debug(QStringLiteral("ShellExecuteEx %1 %2").arg(ok ? 1 : 0).arg(error));
    m_launched = ok != FALSE;
    if (!ok)
        return;
    // Success can come without a process handle. There is then nothing to wait for, and m_launched
    // stays true.
    if (!info.hProcess) {
        systemLog().debug(QStringLiteral("Seem process failed!"));
        return;
    }
    HANDLE handles[2] = {m_abortEvent, info.hProcess};
    // An abort ends only the wait and leaves the child running. The exit code is logged and does
    // not change the reported status.
    if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        DWORD code = 0;
        const BOOL got = GetExitCodeProcess(info.hProcess, &code);
        const DWORD codeError = GetLastError();
        systemLog().debug(QStringLiteral("GetExitCodeProcess %1 %2 %3").arg(got ? 1 : 0).arg(codeError).arg(code));
    }
    CloseHandle(info.hProcess);
}

void StartWlanServiceOp::doAbort()
{
    // The event stays set until a wait consumes it, so an abort that comes before the worker
    // reaches its wait is not lost.
    SetEvent(m_abortEvent);
}

void StartWlanServiceOp::workerThreadFinished()
{
    ThreadHandOff::acquire(this);
    if (isAborted())
        return;
    notifyFinished(m_launched ? StatusOk : StatusFailed);
}

int startPendingPollMs(DWORD waitHint)
{
    // Hints of 0 and 5000 both give 1000, 30000 gives 3000, and 200000 is cut from 20000 to 10000.
    const DWORD tenth = waitHint / 10;
    if (tenth < 1000)
        return 1000;
    if (tenth > 10000)
        return 10000;
    return int(tenth);
}
