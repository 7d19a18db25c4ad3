// Shell launches, the elevation prompt and process handles.
#include "standin/shellapi.h"

#include "standin/src/liveness.h"
#include "standin/machine.h"
#include "standin/synch.h"
#include "standin/src/wide.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

// Answers ShellExecuteExW by checking the request, asking for consent when the verb is runas, and
// starting the program with fork and exec if it lies in the running executable's own folder.
// Control goes from ShellExecuteExW through splitCommandLine and the prompt to spawn, whose reaper
// thread records the exit in a ProcState. A process handle shares that state, so waits and
// GetExitCodeProcess see the result. The prompt's answer is the world setting elevation.answer,
// which the elevation command changes, and a gate shared by the prompting threads lets the process
// exit while a prompt is open.
extern char **environ;

namespace standin {

namespace {

// Shared by the reaper thread and the process handle; the last owner frees it. The pid is written
// before the reaper starts, so it needs no atomic.
struct ProcState
{
    std::atomic<bool> exited{false};
    // Meaningful once exited is true, because the reaper stores the code first.
    std::atomic<int> code{0};
    // Stays 0 for a program that was not run.
    int pid = 0;
};

class ProcessObject : public Waitable
{
public:
    explicit ProcessObject(std::shared_ptr<ProcState> state) : state(std::move(state)) {}
    bool signaledLocked() override { return state->exited.load(); }
    std::shared_ptr<ProcState> state;
};

// A path as the system hands it over: a host path, or a Windows path of
// the machine's drive.
QString hostPath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    return toHostPath(path);
}

// Linux shows the running executable as the link /proc/self/exe. canonicalPath() yields the folder
// of its target with links resolved, the form that ShellExecuteExW compares against.
QString ownFolder()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).canonicalPath();
}

// Asks World on each call, so waitForAnswer can notice a changed setting while a prompt is open. A
// setting that is missing or not text counts as accept.
QString promptAnswer()
{
    return World::get(QStringLiteral("elevation.answer")).toString(QStringLiteral("accept"));
}

// Threads inside an open prompt when the process exits. Windows ends them
// with the process; here the static objects they read would be destroyed
// under them, so the exit stops them first and they stay parked.
struct PromptGate
{
    std::mutex mutex;
    std::condition_variable changed;
    // Threads in waitForAnswer that may still read the setting; the exit waits for this to reach
    // 0.
    int inside = 0;
    bool exiting = false;
};

PromptGate &promptGate()
{
    static auto *gate = new PromptGate; // never destroyed: parked threads wait on it
    return *gate;
}

// The loop is needed because a notification or a spurious wake-up ends a single wait. The mutex is
// released while the thread sleeps, so a parked thread does not block the exit handler.
[[noreturn]] void parkForEver(std::unique_lock<std::mutex> &lock)
{
    for (;;)
        promptGate().changed.wait(lock);
}

void stopPromptsAtExit()
{
    PromptGate &gate = promptGate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.exiting = true;
    gate.changed.notify_all();
    // The wait gives up the mutex so that the prompting threads can see exiting and leave the
    // count. The limit of two seconds keeps a stuck reader from holding up the exit for good.
    gate.changed.wait_for(lock, std::chrono::seconds(2), [&] { return gate.inside == 0; });
}

// Waits while the prompt is left open. Registered at the first open prompt,
// after what promptAnswer() reads exists, so the exit runs it before those
// objects go.
QString waitForAnswer()
{
    // A static initialiser runs once, so later prompts do not register the handler again.
    static const bool registered = std::atexit(stopPromptsAtExit) == 0;
    (void)registered;
    PromptGate &gate = promptGate();
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        // A thread that arrives once the exit has begun parks before it is counted, since the
        // handler may already have seen 0.
        if (gate.exiting)
            parkForEver(lock);
        ++gate.inside;
    }
    QString answer;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(gate.mutex);
            if (gate.exiting) {
                // The count must drop before the thread parks; otherwise the exit would sit out
                // its full two seconds for a thread that reads nothing more.
                --gate.inside;
                gate.changed.notify_all();
                parkForEver(lock);
            }
        }
        // The mutex is free during the read. The thread is still counted in inside, and that is
        // what makes the exit wait for it.
        answer = promptAnswer();
        if (answer != QLatin1String("block"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> lock(gate.mutex);
    --gate.inside;
    gate.changed.notify_all();
    return answer;
}

// Starts file as a child process and returns its state, or null with an errno value in *error. It
// returns only when the exec has succeeded or failed, so a program that cannot be started is
// reported at once and not as an early exit.
std::shared_ptr<ProcState> spawn(const QString &file, const QStringList &args, const QString &dir,
                                 bool elevate, int *error)
{
    std::vector<QByteArray> argvData;
    argvData.push_back(QFile::encodeName(file));
    for (const QString &a : args)
        argvData.push_back(a.toLocal8Bit());
    // The pointer arrays are built after their strings are complete and before the fork, because
    // the child of a threaded process must not allocate memory.
    std::vector<char *> argv;
    for (QByteArray &a : argvData)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envData;
    for (char **e = environ; *e; ++e) {
        // The 23 characters are the name with its equals sign. An inherited entry is dropped so
        // that the child finds just the one appended below.
        if (elevate && qstrncmp(*e, "ZAVMO_STANDIN_ELEVATED=", 23) == 0)
            continue;
        envData.emplace_back(*e);
    }
    if (elevate)
        envData.emplace_back("ZAVMO_STANDIN_ELEVATED=1");
    std::vector<char *> envp;
    for (QByteArray &e : envData)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // fork and exec by hand: only async-signal-safe calls in the child, and
    // a close-on-exec pipe that carries the exec error back.
    const QByteArray dirName = QFile::encodeName(dir);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *error = errno;
        return nullptr;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        *error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return nullptr;
    }
    if (pid == 0) {
        // A failed chdir skips the exec and travels through the same pipe, so the caller sees both
        // failures alike.
        int err = 0;
        if (!dirName.isEmpty() && ::chdir(dirName.constData()) != 0)
            err = errno;
        if (!err) {
            ::execve(argv.front(), argv.data(), envp.data());
            err = errno;
        }
        if (::write(report[1], &err, sizeof(err)) < 0) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    // With the parent's write end closed, a successful exec closes the last one and read returns
    // 0. A failed exec delivers one whole int, the child's errno.
    int childError = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &childError, sizeof(childError));
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof(childError))) {
        // No reaper exists yet for a child that failed to exec, so it is collected here and does
        // not remain a zombie.
        int status = 0;
        ::waitpid(pid, &status, 0);
        *error = childError;
        return nullptr;
    }
    auto state = std::make_shared<ProcState>();
    state->pid = int(pid);
    // The reaper keeps the state alive when every handle is closed early.
    std::thread([state] {
        int status = 0;
        while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A normal exit gives its status, 0 to 255. Death by a signal gives 128 plus its number,
        // so signal 9 is reported as 137.
        int code = 0;
        if (WIFEXITED(status))
            code = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            code = 128 + WTERMSIG(status);
        // The order matters: a reader that sees exited must find the final code, and waiters are
        // woken last so that their recheck finds the process signaled.
        state->code.store(code);
        state->exited.store(true);
        notifyWaiters();
    }).detach();
    return state;
}

// Returns 2 for wrong usage, 1 when the setting could not be stored and 0 on success.
int ctlElevation(const QStringList &args, QTextStream &out)
{
    const QStringList answers = {QStringLiteral("accept"), QStringLiteral("decline"), QStringLiteral("block")};
    if (args.size() != 1 || !answers.contains(args.at(0))) {
        out << "usage: elevation accept|decline|block\n";
        return 2;
    }
    return World::set(QStringLiteral("elevation.answer"), args.at(0)) ? 0 : 1;
}

// Initialising this constant is what registers the command.
const bool g_ctl = registerCtlCommand(
    {QStringLiteral("elevation"),
     QStringLiteral("accept|decline|block   how the elevation prompt is answered (block: left open)"), ctlElevation});

} // namespace

QStringList splitCommandLine(const QString &parameters)
{
    (void)g_ctl;
    QStringList out;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument, which is kept, from a run of blanks, which adds nothing.
    bool haveArg = false;
    int i = 0;
    const int n = parameters.size();
    while (i < n) {
        const QChar c = parameters.at(i);
        if (c == QLatin1Char('\\')) {
            int slashes = 0;
            while (i < n && parameters.at(i) == QLatin1Char('\\')) {
                ++slashes;
                ++i;
            }
            if (i < n && parameters.at(i) == QLatin1Char('"')) {
                // Before a quote, each pair of backslashes yields one. Three and a quote give a
                // backslash and a literal quote; two and a quote give one backslash, and the quote
                // is left for the next pass to toggle quoting.
                current += QString(slashes / 2, QLatin1Char('\\'));
                if (slashes % 2) {
                    current += QLatin1Char('"');
                    ++i;
                }
            } else {
                current += QString(slashes, QLatin1Char('\\'));
            }
            haveArg = true;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            haveArg = true;
            ++i;
            continue;
        }
        if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && !inQuotes) {
            if (haveArg)
                out.append(current);
            current.clear();
            haveArg = false;
            ++i;
            continue;
        }
        current += c;
        haveArg = true;
        ++i;
    }
    if (haveArg)
        out.append(current);
    return out;
}

} // namespace standin

using namespace standin;

extern "C" {

BOOL WINAPI ShellExecuteExW(SHELLEXECUTEINFOW *info)
{
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first, so that a failed call or one that did not ask for a handle leaves null here.
    info->hProcess = nullptr;
    const QString verb = info->lpVerb ? fromWide(info->lpVerb).toLower() : QStringLiteral("open");
    const QString file = hostPath(fromWide(info->lpFile));
    const QString parameters = fromWide(info->lpParameters);
    const QStringList args = splitCommandLine(parameters);
    const QString dirText = fromWide(info->lpDirectory);
    // An empty directory stays empty, and spawn then leaves the child in the current working
    // directory.
    const QString dir = dirText.isEmpty() ? QString() : hostPath(dirText);
    if (verb != QLatin1String("open") && verb != QLatin1String("runas")) {
        SetLastError(1155); // ERROR_NO_ASSOCIATION
        return FALSE;
    }
    const QFileInfo fi(file);
    if (!fi.exists() || !fi.isFile()) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(intptr_t(2));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    bool elevate = false;
    if (verb == QLatin1String("runas")) {
        // This first read also creates what promptAnswer() depends on before waitForAnswer
        // registers its exit handler.
        QString answer = promptAnswer();
        if (answer == QLatin1String("block")) {
            // An open prompt is journaled twice: now as block, and again below with the final
            // answer.
            journal(QStringLiteral("elevation.prompt"),
                    QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("answer"), answer}});
            answer = waitForAnswer();
        }
        journal(QStringLiteral("elevation.prompt"),
                QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("answer"), answer}});
        if (answer != QLatin1String("accept")) {
            info->hInstApp = reinterpret_cast<HINSTANCE>(intptr_t(5));
            SetLastError(ERROR_CANCELLED);
            return FALSE;
        }
        elevate = true;
    }

    // Only the system's own programs run; anything else (a download) does not.
    const bool runnable = fi.canonicalPath() == ownFolder() && fi.isExecutable();
    QJsonObject line{{QStringLiteral("verb"), verb},
                     {QStringLiteral("file"), file},
                     {QStringLiteral("params"), QJsonArray::fromStringList(args)},
                     {QStringLiteral("directory"), dir},
                     {QStringLiteral("show"), info->nShow},
                     {QStringLiteral("owner"), double(quintptr(info->hwnd))},
                     {QStringLiteral("elevated"), elevate || processElevated()},
                     {QStringLiteral("ran"), runnable}};

    std::shared_ptr<ProcState> state;
    if (runnable) {
        int error = 0;
        state = spawn(file, args, dir, elevate, &error);
        if (!state) {
            line.insert(QStringLiteral("error"), error);
            journal(QStringLiteral("process.launch"), line);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        line.insert(QStringLiteral("pid"), state->pid);
    } else {
        // A program that is not run looks like one that has already ended with code 0: waits on
        // its handle succeed at once.
        state = std::make_shared<ProcState>();
        state->exited.store(true);
    }
    journal(QStringLiteral("process.launch"), line);
    // By the shell's convention, values above 32 mean success; the failures above use 2 and 5.
    info->hInstApp = reinterpret_cast<HINSTANCE>(intptr_t(42));
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = registerHandle(new ProcessObject(state));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Gives STILL_ACTIVE, which is 259, until the reaper has set exited. Codes stored by spawn stay
// within 255, so a finished process cannot be mistaken for a running one.
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    auto *p = objectAs<ProcessObject>(process);
    if (!p || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = p->state->exited.load() ? DWORD(p->state->code.load()) : STILL_ACTIVE;
    return TRUE;
}

} // extern "C"
