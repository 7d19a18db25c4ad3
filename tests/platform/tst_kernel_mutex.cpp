// Mutexes of the simulated machine across threads and processes, and the
// platform's hold of the instance key around the single-instance check.
// This binary also plays the other process: started with --hold NAME it
// takes the mutex, says "held" and then follows "release" and "exit" on
// stdin.
#include "tests/platform/PlatformTestKit.h"

#include <standin/synch.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

const QString kKey = QStringLiteral("PlovaneInstance_4673");

void say(const QByteArray &line)
{
    const QByteArray l = line + '\n';
    if (::write(STDOUT_FILENO, l.constData(), size_t(l.size())) < 0) {
    }
}

std::u16string wide(const QString &text)
{
    return text.toStdU16String();
}

int runHolder(QCoreApplication &app, const QString &name)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name).c_str());
    if (!mutex || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0)
        return 3;
    say("held");
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[64];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof(buf));
        const QByteArray cmd = n > 0 ? QByteArray(buf, int(n)).trimmed() : QByteArray("exit");
        if (cmd == "release") {
            say(ReleaseMutex(mutex) ? "released" : "not released");
        } else if (cmd == "exit") {
            // Ends without releasing: the mutex is left abandoned.
            ::_exit(0);
        }
    });
    return app.exec();
}

// The other process holding a named mutex.
class Holder
{
public:
    explicit Holder(const QString &name)
    {
        m_proc.setProcessEnvironment(TestMachine::environment());
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { m_out += m_proc.readAllStandardOutput(); });
        m_proc.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold"), name});
    }
    ~Holder()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(10000);
        }
    }
    bool waitSaid(const QByteArray &line, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return m_out.contains(line + '\n'); }, ms);
    }
    void tell(const QByteArray &cmd) { m_proc.write(cmd + '\n'); }
    void kill() { m_proc.kill(); }
    bool waitEnd() { return QTest::qWaitFor([&] { return m_proc.state() == QProcess::NotRunning; }, 20000); }
    qint64 pid() const { return m_proc.processId(); }

private:
    QProcess m_proc;
    QByteArray m_out;
};

// A wait on another thread, so that this thread is not the owner.
DWORD waitElsewhere(HANDLE mutex, DWORD ms, bool release)
{
    DWORD result = WAIT_FAILED;
    std::thread t([&] {
        result = WaitForSingleObject(mutex, ms);
        if (release && (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0))
            ReleaseMutex(mutex);
    });
    t.join();
    return result;
}

} // namespace

class TestKernelMutex : public QObject
{
    Q_OBJECT
private slots:
    void ownershipInOneProcess();
    void otherProcessHoldsAndHandsOver();
    void endedOwnerLeavesItAbandoned_data();
    void endedOwnerLeavesItAbandoned();
    void goneWithTheLastHandle();
    void instanceCheckHoldsTheKey();
};

void TestKernelMutex::ownershipInOneProcess()
{
    const std::u16string name = u"Local\\one-process";
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    QVERIFY(mutex);
    QCOMPARE(GetLastError(), DWORD(ERROR_SUCCESS));
    // The creator owns it; asking for it again counts, it does not block.
    QCOMPARE(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));
    QCOMPARE(waitElsewhere(mutex, 0, false), DWORD(WAIT_TIMEOUT));
    // A second create finds it and takes no ownership.
    HANDLE again = CreateMutexW(nullptr, TRUE, name.c_str());
    QVERIFY(again);
    QCOMPARE(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
    QVERIFY(ReleaseMutex(mutex));
    QCOMPARE(waitElsewhere(again, 0, false), DWORD(WAIT_TIMEOUT)); // still held once
    QVERIFY(ReleaseMutex(again));
    QVERIFY(!ReleaseMutex(mutex));
    QCOMPARE(GetLastError(), DWORD(ERROR_NOT_OWNER));

    // Only the owning thread releases; an owner thread that ends leaves
    // it abandoned to the next waiter, who then owns it.
    QCOMPARE(waitElsewhere(mutex, 0, false), DWORD(WAIT_OBJECT_0));
    QVERIFY(!ReleaseMutex(mutex));
    QCOMPARE(GetLastError(), DWORD(ERROR_NOT_OWNER));
    QCOMPARE(WaitForSingleObject(mutex, 5000), DWORD(WAIT_ABANDONED_0));
    QCOMPARE(waitElsewhere(mutex, 0, false), DWORD(WAIT_TIMEOUT));
    QVERIFY(ReleaseMutex(mutex));
    QCOMPARE(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));
    QVERIFY(ReleaseMutex(mutex));
    QVERIFY(CloseHandle(again));
    QVERIFY(CloseHandle(mutex));
}

void TestKernelMutex::otherProcessHoldsAndHandsOver()
{
    const QString name = QStringLiteral("Local\\shared");
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name).c_str());
    QVERIFY(mutex);
    Holder holder(name);
    QVERIFY(holder.waitSaid("held"));
    QCOMPARE(standin::namedMutexOwner(name), int(holder.pid()));
    QCOMPARE(WaitForSingleObject(mutex, 0), DWORD(WAIT_TIMEOUT));

    // A wait that began before the release ends with it.
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] {
        result = WaitForSingleObject(mutex, 20000);
        ReleaseMutex(mutex);
    });
    QTest::qWait(100);
    QCOMPARE(result.load(), DWORD(WAIT_FAILED));
    holder.tell("release");
    QVERIFY(holder.waitSaid("released"));
    waiter.join();
    QCOMPARE(result.load(), DWORD(WAIT_OBJECT_0));
    QCOMPARE(standin::namedMutexOwner(name), 0);
    QVERIFY(CloseHandle(mutex));
}

void TestKernelMutex::endedOwnerLeavesItAbandoned_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed") << true;
    QTest::newRow("exits without releasing") << false;
}

void TestKernelMutex::endedOwnerLeavesItAbandoned()
{
    QFETCH(bool, killed);
    const QString name = QStringLiteral("Local\\abandoned-%1").arg(killed);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name).c_str());
    QVERIFY(mutex);
    Holder holder(name);
    QVERIFY(holder.waitSaid("held"));
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter([&] { result = WaitForSingleObject(mutex, 20000); });
    if (killed)
        holder.kill();
    else
        holder.tell("exit");
    QVERIFY(holder.waitEnd());
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    waiter.join();
    QCOMPARE(result.load(), DWORD(WAIT_ABANDONED_0));
    // Nothing tells the waiter that the owner died: its own look finds it
    // within moments, long before the wait's limit would end the wait.
    QVERIFY2(sinceEnd.elapsed() < 5000, qPrintable(QString::number(sinceEnd.elapsed())));
    // The waiter's thread has ended too: the next wait finds it abandoned
    // again, and from then on it is an ordinary mutex.
    QCOMPARE(WaitForSingleObject(mutex, 5000), DWORD(WAIT_ABANDONED_0));
    QVERIFY(ReleaseMutex(mutex));
    QCOMPARE(WaitForSingleObject(mutex, 0), DWORD(WAIT_OBJECT_0));
    QVERIFY(ReleaseMutex(mutex));
    QVERIFY(CloseHandle(mutex));
}

void TestKernelMutex::goneWithTheLastHandle()
{
    const std::u16string name = u"Local\\short-lived";
    QVERIFY(!OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    HANDLE opened = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
    QVERIFY(opened);
    QVERIFY(CloseHandle(mutex));
    QVERIFY(CloseHandle(opened));
    QVERIFY(!OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()));
    QCOMPARE(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

void TestKernelMutex::instanceCheckHoldsTheKey()
{
    System system(kKey);
    QCOMPARE(standin::namedMutexOwner(kKey), 0);
    system.beginInstanceCheck();
    QCOMPARE(standin::namedMutexOwner(kKey), int(::getpid()));
    {
        // Another start waits until the check has ended.
        Holder other(QStringLiteral("Local\\") + kKey);
        QVERIFY(!other.waitSaid("held", 1000));
    }
    system.endInstanceCheck();
    QCOMPARE(standin::namedMutexOwner(kKey), 0);
    Holder other(QStringLiteral("Local\\") + kKey);
    QVERIFY(other.waitSaid("held"));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int hold = app.arguments().indexOf(QStringLiteral("--hold"));
    if (hold > 0)
        return runHolder(app, app.arguments().value(hold + 1));
    TestKernelMutex test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kernel_mutex.moc"
