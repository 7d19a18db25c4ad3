/*
 * Checks CryptProtectData and CryptUnprotectData on the test machine: data comes back unchanged,
 * damaged or foreign blobs are refused, and the key file behind them is private and shared by
 * processes. The tests and the child modes alike go through protect() and unprotect(). The program
 * also starts itself: main() passes the two switches to runChild(), so that values can be sealed
 * and opened in separate processes. The library test has to run first, since any earlier
 * protection in this process would already have loaded the library.
 */
#include <standin/machine.h>
#include <wincrypt.h>

#include "tests/support/TestMachine.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char kProtectSwitch[] = "--protect";
const char kUnprotectSwitch[] = "--unprotect";

// The blob points into the array and copies nothing, so the array must outlive it and stay
// unchanged. The callers below pass their own by-value parameters.
DATA_BLOB blobOf(QByteArray &bytes)
{
    return DATA_BLOB{DWORD(bytes.size()), reinterpret_cast<BYTE *>(bytes.data())};
}

// A null entropy array means none is passed at all, while an empty but non-null one is still
// handed over. On failure *out is left as it was.
bool protect(QByteArray data, QByteArray *out, QByteArray entropy = QByteArray(),
             const char16_t *description = nullptr, DWORD flags = CRYPTPROTECT_LOCAL_MACHINE)
{
    DATA_BLOB in = blobOf(data);
    DATA_BLOB ent = blobOf(entropy);
    DATA_BLOB sealed = {0, nullptr};
    if (!CryptProtectData(&in, description, entropy.isNull() ? nullptr : &ent, nullptr, nullptr,
                          flags, &sealed))
        return false;
    *out = QByteArray(reinterpret_cast<const char *>(sealed.pbData), int(sealed.cbData));
    // The API allocates the result and the caller owns it, so it is copied out and then released
    // with LocalFree.
    LocalFree(sealed.pbData);
    return true;
}

// *out is written only after success, which refusesAnythingElse() relies on. The description is
// requested only if the caller wants it, and is a second buffer to free.
bool unprotect(QByteArray sealed, QByteArray *out, QByteArray entropy = QByteArray(),
               QString *description = nullptr)
{
    DATA_BLOB in = blobOf(sealed);
    DATA_BLOB ent = blobOf(entropy);
    DATA_BLOB plain = {0, nullptr};
    LPWSTR descr = nullptr;
    if (!CryptUnprotectData(&in, description ? &descr : nullptr, entropy.isNull() ? nullptr : &ent,
                            nullptr, nullptr, 0, &plain))
        return false;
    *out = QByteArray(reinterpret_cast<const char *>(plain.pbData), int(plain.cbData));
    LocalFree(plain.pbData);
    if (description) {
        *description = QString::fromStdU16String(descr);
        LocalFree(descr);
    }
    return true;
}

// Child modes: seal argv[2] and print it as Base64, or open every Base64
// argument and print the results, one a line.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (std::strcmp(argv[1], kProtectSwitch) == 0) {
        QByteArray sealed;
        // The exit code tells the parent what went wrong: 2 for a missing value or a failed
        // sealing, 3 for a blob that does not open.
        if (argc < 3 || !protect(QByteArray(argv[2]), &sealed))
            return 2;
        std::printf("%s\n", sealed.toBase64().constData());
        return 0;
    }
    for (int i = 2; i < argc; ++i) {
        QByteArray plain;
        if (!unprotect(QByteArray::fromBase64(argv[i]), &plain))
            return 3;
        std::printf("%s\n", plain.constData());
    }
    return 0;
}

// Looks for the library among the files mapped into this process. The pattern stops at ".so", so
// any version suffix matches.
bool cryptoLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcrypto.so");
}

} // namespace

class TestDataProtection : public QObject
{
    Q_OBJECT
private slots:
    void cryptoLibraryOpenedOnFirstUse();
    void roundTrip_data();
    void roundTrip();
    void refusesAnythingElse_data();
    void refusesAnythingElse();
    void keyFile();
    void processesAgreeOnFirstUse();
};

// A process that protects nothing, as most starts of the program, does not
// load the cryptography library; the first protection does.
void TestDataProtection::cryptoLibraryOpenedOnFirstUse()
{
    QVERIFY2(!cryptoLibraryMapped(), "libcrypto was loaded before any protection");
    QByteArray sealed;
    QVERIFY(protect(QByteArray("x"), &sealed));
    QVERIFY(cryptoLibraryMapped());
}

void TestDataProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("entropy");
    QTest::addColumn<QString>("description");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QString();
    QTest::newRow("passphrase") << QByteArray("correct horse") << QByteArray() << QString();
    // Holds a zero byte and a byte that is not valid UTF-8, so the data must be carried by length
    // and not as text.
    QTest::newRow("utf-8 and binary") << QStringLiteral("无线密码").toUtf8().append('\0').append("\xff")
                                      << QByteArray() << QString();
    QTest::newRow("entropy and description")
        << QByteArray(1000, 'k') << QByteArray("salt") << QStringLiteral("WiFi");
}

void TestDataProtection::roundTrip()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, entropy);
    QFETCH(QString, description);
    // Named so that the pointers from c_str() stay valid for both calls.
    const std::u16string descr = description.toStdU16String();
    QByteArray first, second;
    QVERIFY(protect(data, &first, entropy, description.isNull() ? nullptr : descr.c_str()));
    QVERIFY(protect(data, &second, entropy, description.isNull() ? nullptr : descr.c_str()));
    QVERIFY(first != second); // a fresh nonce each time
    // Every array contains the empty one, so this check makes sense only when there is data.
    if (!data.isEmpty())
        QVERIFY(!first.contains(data));
    QByteArray plain;
    QString back;
    QVERIFY(unprotect(first, &plain, entropy, &back));
    QCOMPARE(plain, data);
    QCOMPARE(back, description.isNull() ? QString() : description);
}

// Each row spoils one thing. "version" flips a bit of byte 4 and keeps the full length, "cut"
// changes no byte but keeps only the first 40, and "other entropy" leaves the blob whole.
void TestDataProtection::refusesAnythingElse_data()
{
    QTest::addColumn<int>("flipAt"); // byte to change; -1: none
    QTest::addColumn<int>("keep");   // bytes to keep; -1: all
    QTest::addColumn<QByteArray>("entropy");
    QTest::newRow("magic") << 0 << -1 << QByteArray();
    QTest::newRow("version") << 4 << -1 << QByteArray();
    QTest::newRow("scope") << 5 << -1 << QByteArray();
    QTest::newRow("nonce") << 8 << -1 << QByteArray();
    QTest::newRow("ciphertext") << 20 << -1 << QByteArray();
    QTest::newRow("tag") << -2 << -1 << QByteArray(); // last byte
    QTest::newRow("cut") << -1 << 40 << QByteArray();
    QTest::newRow("header only") << -1 << 6 << QByteArray();
    QTest::newRow("nothing") << -1 << 0 << QByteArray();
    QTest::newRow("other entropy") << -1 << -1 << QByteArray("pepper");
}

void TestDataProtection::refusesAnythingElse()
{
    QFETCH(int, flipAt);
    QFETCH(int, keep);
    QFETCH(QByteArray, entropy);
    QByteArray sealed;
    QVERIFY(protect(QByteArray("a secret passphrase"), &sealed, QByteArray("salt")));
    // The last byte's position is known only once the blob has been sealed, so the table uses -2
    // for it.
    if (flipAt == -2)
        flipAt = sealed.size() - 1;
    // Flipping the lowest bit guarantees a different value, whatever the byte was.
    if (flipAt >= 0)
        sealed[flipAt] = char(sealed.at(flipAt) ^ 0x01);
    if (keep >= 0)
        sealed.truncate(keep);
    QByteArray plain("untouched");
    // Cleared so that the error read below must come from the refused call.
    SetLastError(0);
    // A null column stands for the entropy used in sealing, so only the last row opens with a
    // different one.
    QVERIFY(!unprotect(sealed, &plain, entropy.isNull() ? QByteArray("salt") : entropy));
    QCOMPARE(GetLastError(), DWORD(ERROR_INVALID_DATA));
    QCOMPARE(plain, QByteArray("untouched"));
}

void TestDataProtection::keyFile()
{
    QByteArray sealed;
    // Protecting something first makes sure the key exists before its file is examined.
    QVERIFY(protect(QByteArray("x"), &sealed));
    const QString path = standin::root() + QStringLiteral("/machine.key");
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(qint64(st.st_size), qint64(32));
}

void TestDataProtection::processesAgreeOnFirstUse()
{
    // Several processes of a new machine need its key at the same moment.
    const QString machine = TestMachine::newRoot(QStringLiteral("fresh"));
    constexpr int kChildren = 6;
    std::unique_ptr<QProcess> children[kChildren];
    // All children are started before any is waited for, so that their first uses of the key can
    // overlap.
    for (int i = 0; i < kChildren; ++i) {
        children[i] = std::make_unique<QProcess>();
        children[i]->setProcessEnvironment(TestMachine::environment(machine));
        children[i]->start(QCoreApplication::applicationFilePath(),
                           {QString::fromLatin1(kProtectSwitch), QStringLiteral("value%1").arg(i)});
    }
    QStringList blobs;
    for (auto &child : children) {
        QVERIFY(child->waitForFinished(60000));
        QCOMPARE(child->exitCode(), 0);
        blobs << QString::fromLatin1(child->readAllStandardOutput()).trimmed();
    }
    QProcess reader;
    reader.setProcessEnvironment(TestMachine::environment(machine));
    // One process opens all six blobs, which works only if every child sealed with the same key.
    reader.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kUnprotectSwitch)} + blobs);
    QVERIFY(reader.waitForFinished(60000));
    QCOMPARE(reader.exitCode(), 0);
    const QStringList plain = QString::fromLatin1(reader.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(plain.size(), kChildren);
    for (int i = 0; i < kChildren; ++i)
        QCOMPARE(plain.at(i), QStringLiteral("value%1").arg(i));

    // Another machine cannot open them.
    QByteArray out;
    // This process runs on its own machine root, not the fresh one, so its key differs.
    QVERIFY(!unprotect(QByteArray::fromBase64(blobs.first().toLatin1()), &out));
}

int main(int argc, char **argv)
{
    // Decided before Qt Test sees the arguments, as it would reject these switches, and before an
    // application object exists, as runChild() creates its own.
    if (argc > 1 && (std::strcmp(argv[1], kProtectSwitch) == 0 || std::strcmp(argv[1], kUnprotectSwitch) == 0))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestDataProtection test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_data_protection.moc"
