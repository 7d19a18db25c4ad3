#include "StartWlanServiceOp.h"

#include "SystemLog.h"
#include "ThreadHandOff.h"

#include <QDir>

#include <standin/shellapi.h>
#include <standin/synch.h>

#include <string>

StartWlanServiceOp::StartWlanServiceOp(const QString &exePath, const QString &exeDir, bool needsElevation)
    : AsyncOp(nullptr), m_exePath(exePath), m_exeDir(exeDir),
      m_abortEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)), m_needsElevation(needsElevation)
{
}

StartWlanServiceOp::~StartWlanServiceOp()
{
    // Blocks until the second instance ended unless abort() set the event.
    if (m_worker) {
        m_worker->wait();
        ThreadHandOff::acquire(m_worker.data());
        delete m_worker.data();
    }
    if (m_abortEvent)
        CloseHandle(m_abortEvent);
}

void StartWlanServiceOp::start()
{
    m_worker = new WorkerThread(this);
    m_worker->start(QThread::InheritPriority);
}

void StartWlanServiceOp::WorkerThread::run()
{
    m_op->runInThread();
    ThreadHandOff::release(this);
}

void StartWlanServiceOp::runInThread()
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
    if (ok) {
        if (info.hProcess) {
            HANDLE handles[2] = {m_abortEvent, info.hProcess};
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
                DWORD code = 0;
                const BOOL got = GetExitCodeProcess(info.hProcess, &code);
                const DWORD codeError = GetLastError();
                systemLog().debug(
                    QStringLiteral("GetExitCodeProcess %1 %2 %3").arg(got ? 1 : 0).arg(codeError).arg(code));
            }
            CloseHandle(info.hProcess);
        } else {
            systemLog().debug(QStringLiteral("Seem process failed!"));
        }
    }
    ThreadHandOff::release(this);
    QMetaObject::invokeMethod(this, "workerThreadFinished", Qt::QueuedConnection);
}

void StartWlanServiceOp::doAbort()
{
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
    const DWORD tenth = waitHint / 10;
    if (tenth < 1000)
        return 1000;
    if (tenth > 10000)
        return 10000;
    return int(tenth);
}
