// Self-update against the scripted HTTP server: the manifest and the
// version rule, one request at a time, the MD5 gate, the question, the
// signature check, the save and the launch.
#include "tests/app/CoreFixture.h"

#include "app/UpdateVerifier.h"
#include "tests/support/TestMachine.h"
#include "tests/support/UpdateServerKit.h"

#include <standin/wintrust.h>

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// The closing slash belongs to the value: request paths are made by adding an installer name, or
// '*' for a rule that matches the whole folder.
const QString kFolder = QStringLiteral("/k7045/cn/");
const QString kManifestPath = QStringLiteral("/k7045/cn/update.txt");
const QString kNewVersion = QStringLiteral("1.0.170.20");
const QString kSetupName = QStringLiteral("zavmo_setup_1.0.170.20.exe");
// The longest wait for a check to finish, in milliseconds.
const int kBound = 15000;

// How the test reacts to the question. NoBox is for rows that expect no question; the table stores
// these values as int.
enum Answer { NoBox, Ok, Later, Escape, Close, AcceptWithoutButton };

// The digits come out in lower case, which matters because the program compares the digest with
// regard to case.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Where an accepted installer ends up. The download itself uses another name, ending in ".part",
// until it has passed the checks.
QString savedPath()
{
    return standin::tempPath() + QStringLiteral("/zavmo_update_setup.exe");
}

// A file that cannot be opened reads as empty. The callers compare with non-empty content, so a
// missing file still fails their check.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the confirmation box when it shows, and remembers what it saw.
class BoxAnswerer
{
public:
    explicit BoxAnswerer(Answer answer) : m_watch([this, answer](QMessageBox *box) { see(box, answer); }) {}
    int boxes() const { return m_watch.boxes; }
    QString text;
    QString title;
    bool windowModal = false;
    bool plainText = false;
    QStringList buttons;

private:
    void see(QMessageBox *box, Answer answer)
    {
        // What the box shows is noted before it is answered, because the answer ends it.
        text = box->text();
        title = box->windowTitle();
        windowModal = box->windowModality() == Qt::WindowModal;
        plainText = box->textFormat() == Qt::PlainText;
        buttons.clear();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        switch (answer) {
        // A box that was not expected is still answered, so that the test fails on the box count
        // instead of hanging in an open dialog.
        case NoBox:
        case Later:
            BoxWatch::click(box, QStringLiteral("Later"));
            break;
        case Ok:
            BoxWatch::click(box, QStringLiteral("OK"));
            break;
        case Escape:
            QTest::keyClick(box, Qt::Key_Escape);
            break;
        case Close:
            box->close();
            break;
        case AcceptWithoutButton:
            // Ends the dialog as accepted although no button was clicked. The table expects no
            // save for this, so consent must be read from the clicked button and not from the
            // result code.
            box->done(QDialog::Accepted);
            break;
        }
    }
    // Declared last so that the fields its callback fills are built before it and outlive it.
    BoxWatch m_watch;
};

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void manifest_data();
    void manifest();
    void oneRequestAtATime();
    void installer_data();
    void installer();
    void targetNotARegularFile_data();
    void targetNotARegularFile();
    void signatureBlock_data();
    void signatureBlock();
    void trustStore_data();
    void trustStore();
    void trustStoreCommand();
    void switchedOnChecksAtOnce();
    void hostMustBeHostAndPort_data();
    void hostMustBeHostAndPort();

private:
    Plovane &app() { return *Plovane::instance(); }
    void serve(const QString &path, const QByteArray &body, int status = 200);

    UpdateServer m_server;
    AppLogCapture m_log;
    // A second, equally valid key pair that the machine does not trust. It separates "correctly
    // signed" from "signed by a trusted publisher".
    QByteArray m_otherKey;
    QByteArray m_otherPublic;
    QByteArray m_payload;
    // The payload followed by one signature block; the altered installers and the offsets in the
    // tables are made from it.
    QByteArray m_signed;
};

void TestUpdate::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(standin::generateSigningKey(&m_otherKey, &m_otherPublic));
    // If the two keys were equal, the rows signed with another key would be trusted and would
    // prove nothing.
    QVERIFY(m_otherPublic != m_server.publicKey);

    m_payload.resize(150000);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated. bounded(256)
    // yields 0 to 255, the full range of a byte.
    QRandomGenerator generator(7);
    for (char &c : m_payload)
        c = char(generator.bounded(256));
    m_signed = standin::signPayload(m_payload, m_server.privateKey);
    // The offsets used later count from the end of the payload, which holds only if signing adds
    // exactly one block and nothing else.
    QCOMPARE(m_signed.size(), m_payload.size() + standin::kCodeSignatureBlockSize);
    QVERIFY(standin::World::set(QStringLiteral("elevation.answer"), QStringLiteral("accept")));
}

// Runs before each test function and each table row. It clears the server's rules and requests,
// the files, the journal, the log and what the program remembers of the last update, so rows do
// not depend on one another.
void TestUpdate::init()
{
    m_server.http.clearRules();
    m_server.http.clearRequests();
    // installer() changes the user and the system version from row to row; this sets them back to
    // an administrator on version 6.
    QVERIFY(standin::World::set(QStringLiteral("user.admin"), true));
    QVERIFY(standin::World::set(QStringLiteral("windows.major"), 6));
    // An earlier test can leave a file, a link or a folder at this path. QFile::remove takes away
    // a file or the link itself, and the next line deals with a folder.
    QFile::remove(savedPath());
    QDir(savedPath()).removeRecursively();
    standin::clearJournal();
    m_log.clear();
    AppHarness::updateMd5().clear();
    AppHarness::newVersion().clear();
}

// Adds one rule for a path. The body travels as base64, so that installer bytes which are not
// valid text survive the JSON document.
void TestUpdate::serve(const QString &path, const QByteArray &body, int status)
{
    QVERIFY(m_server.http.addRule(QJsonObject{{QStringLiteral("path"), path},
                                       {QStringLiteral("status"), status},
                                       {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())}})
            > 0);
}

void TestUpdate::manifest_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");         // the line that tells the outcome
    QTest::addColumn<QString>("installerName"); // empty: no installer requested

    // The digest of "x", while manifest() serves "y" as the installer, so the download is certain
    // to fail the digest check.
    const QByteArray digest = md5Of("x").toLatin1();
    auto manifest = [&](const char *version, const char *name) {
        return QByteArray(version) + ',' + name + ',' + digest;
    };
    // clang-format off
    QTest::newRow("fourth number before the third: newer")
        << 200 << manifest("1.0.168.17", "a.exe") << "compare 1.0.169.16 vs 1.0.168.17 [-1]" << "a.exe";
    // The fourth number is compared before the third: 16 - 15 is 1, so the version is not newer
    // although 170 is above 169.
    QTest::newRow("third higher, fourth lower: not newer")
        << 200 << manifest("1.0.170.15", "a.exe") << "compare 1.0.169.16 vs 1.0.170.15 [1]" << "";
    QTest::newRow("equal")
        << 200 << manifest("1.0.169.16", "a.exe") << "compare 1.0.169.16 vs 1.0.169.16 [0]" << "";
    // Parts are compared as numbers: "016" is 16 and the difference is 0, even though the texts
    // differ.
    QTest::newRow("equal numbers, other text")
        << 200 << manifest("1.0.169.016", "a.exe") << "compare 1.0.169.16 vs 1.0.169.016 [0]" << "";
    // The part "%1" counts as 0, hence 16 - 0 = 16. The log must also show it unchanged, which
    // would fail if the text went through a further arg() call.
    QTest::newRow("version holding a placeholder")
        << 200 << manifest("1.0.170.%1", "a.exe") << "compare 1.0.169.16 vs 1.0.170.%1 [16]" << "";
    QTest::newRow("difference in the fourth")
        << 200 << manifest("1.0.169.20", "a.exe") << "compare 1.0.169.16 vs 1.0.169.20 [-4]" << "a.exe";
    // The second number decides, 0 against 1, before the missing parts could matter.
    QTest::newRow("two parts: newer")
        << 200 << manifest("1.1", "a.exe") << "compare 1.0.169.16 vs 1.1 [-1]" << "a.exe";
    // Two blanks in a row in the expected line: the empty version stands between them.
    QTest::newRow("empty version: newer")
        << 200 << manifest("", "a.exe") << "compare 1.0.169.16 vs  [-1]" << "a.exe";
    // No integer type holds this part, so the log shows the plain order -1 in place of a
    // difference.
    QTest::newRow("huge part compared, not subtracted")
        << 200 << manifest("1.0.169.99999999999999999999999", "a.exe")
        << "compare 1.0.169.16 vs 1.0.169.99999999999999999999999 [-1]" << "a.exe";
    // This is 2^64 + 1. Cut to 64 bits it would become 1, equal to the running version's first
    // number, and the 16 against 0 at the end would then say "not newer".
    QTest::newRow("huge first part")
        << 200 << manifest("18446744073709551617.0.0.0", "a.exe")
        << "compare 1.0.169.16 vs 18446744073709551617.0.0.0 [-1]" << "a.exe";
    // 1 against 0 in the first number settles it, so the oversized third number is never decisive.
    QTest::newRow("first part decides before a huge third")
        << 200 << manifest("0.0.999999999999999999999.0", "a.exe")
        << "compare 1.0.169.16 vs 0.0.999999999999999999999.0 [1]" << "";
    // b.exe is requested and not c.exe, although the second line offers a higher version. The
    // break is a carriage return and a line feed.
    QTest::newRow("only the first line counts")
        << 200 << manifest("1.0.170.20", "b.exe") + "\r\n2.0.0.0,c.exe," + digest
        << "compare 1.0.169.16 vs 1.0.170.20 [-4]" << "b.exe";
    QTest::newRow("two fields")
        << 200 << QByteArray("1.0.170.20,a.exe") << "update.txt line invalid format 2" << "";
    QTest::newRow("four fields")
        << 200 << manifest("1.0.170.20", "a.exe") + ",x" << "update.txt line invalid format 4" << "";
    // The number in the line is the count of fields; splitting an empty text gives one empty
    // field, hence 1.
    QTest::newRow("empty manifest")
        << 200 << QByteArray() << "update.txt line invalid format 1" << "";
    // The body is a good manifest offering an update, so it is the status alone that must stop the
    // check. The expected text is a beginning; the error number follows it.
    QTest::newRow("server error")
        << 500 << manifest("1.0.170.20", "a.exe") << "checking update.txt failed, NetworkError=" << "";
    QTest::newRow("missing manifest")
        << 404 << QByteArray() << "checking update.txt failed, NetworkError=" << "";
    // An unfollowed redirect arrives as a finished reply without a network error, so it needs a
    // check of the HTTP status and has a log line of its own.
    QTest::newRow("redirect not followed")
        << 302 << QByteArray() << "checking update.txt refused, HTTP status 302" << "";
    QTest::newRow("permanent redirect not followed")
        << 301 << QByteArray() << "checking update.txt refused, HTTP status 301" << "";
    QTest::newRow("name leaves the folder")
        << 200 << manifest("1.0.170.20", "../a.exe") << "update file name refused: ../a.exe" << "";
    QTest::newRow("name with a folder")
        << 200 << manifest("1.0.170.20", "sub/a.exe") << "update file name refused: sub/a.exe" << "";
    QTest::newRow("name with a query")
        << 200 << manifest("1.0.170.20", "a.exe?b") << "update file name refused: a.exe?b" << "";
    // Decoded, this reads "../a.exe". The name holds no slash as written, so a search for slashes
    // alone would let it pass.
    QTest::newRow("name with escapes")
        << 200 << manifest("1.0.170.20", "%2e%2e%2fa.exe") << "update file name refused: %2e%2e%2fa.exe" << "";
    QTest::newRow("name that is a host")
        << 200 << manifest("1.0.170.20", "@127.0.0.9:80") << "update file name refused: @127.0.0.9:80" << "";
    // The log lines come without trailing blanks, so nothing follows the colon when the name is
    // empty.
    QTest::newRow("empty name")
        << 200 << manifest("1.0.170.20", "") << "update file name refused:" << "";
    // clang-format on
}

void TestUpdate::manifest()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    QFETCH(QString, installerName);

    // Any installer answers with bytes whose digest does not match: the
    // chain ends there without a question. (The latest matching rule wins.)
    serve(kFolder + QLatin1Char('*'), QByteArray("y"));
    // Integer division keeps the first digit: 301 and 302 both give 3.
    if (status / 100 == 3) {
        // A redirect to a manifest that would offer an update.
        const QString moved = kFolder + QStringLiteral("moved.txt");
        serve(moved, "1.0.170.20,a.exe," + md5Of("x").toLatin1());
        QVERIFY(m_server.http.addRule(QJsonObject{
                    {QStringLiteral("path"), kManifestPath},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("headers"),
                     QJsonObject{{QStringLiteral("Location"),
                                  QStringLiteral("http://%1%2").arg(m_server.http.hostPort(), moved)}}}})
                > 0);
    } else {
        serve(kManifestPath, body, status);
    }
    UpdateServer::runCheck(kBound);

    // Matches the beginning of a log line; when there is none, the whole log is printed with the
    // failure.
    QVERIFY2(!m_log.starting(line).isEmpty(), qPrintable(m_log.lines().join(QLatin1Char('\n'))));
    QCOMPARE(m_server.http.requestCount(kManifestPath), 1);
    const QList<HttpSimRequest> requests = m_server.http.requests();
    // One request means the manifest alone, two mean the manifest and then the installer. A
    // redirect that was followed would show up here as an extra request.
    QCOMPARE(requests.size(), installerName.isEmpty() ? 1 : 2);
    for (const HttpSimRequest &r : requests)
        QCOMPARE(r.method, QByteArray("GET"));
    if (!installerName.isEmpty()) {
        QCOMPARE(QString::fromUtf8(requests.last().path), kFolder + installerName);
        QVERIFY(m_log.has(QStringLiteral("downloading file: ") + installerName));
        QVERIFY(m_log.has(QStringLiteral("hash does not match!!")));
    }
}

void TestUpdate::oneRequestAtATime()
{
    const QByteArray line = QStringLiteral("%1,%2,%3").arg(kNewVersion, kSetupName, md5Of(m_signed)).toUtf8();
    // The rules are added directly because serve() has no delay. With 300 ms per answer, the
    // further triggers fall into a request that is still pending.
    QVERIFY(m_server.http.addRule(QJsonObject{{QStringLiteral("path"), kManifestPath},
                                       {QStringLiteral("body"), QString::fromUtf8(line)},
                                       {QStringLiteral("delayMs"), 300}})
            > 0);
    QVERIFY(m_server.http.addRule(QJsonObject{{QStringLiteral("path"), kFolder + kSetupName},
                                       {QStringLiteral("bodyBase64"), QString::fromLatin1(m_signed.toBase64())},
                                       {QStringLiteral("delayMs"), 300}})
            > 0);
    BoxAnswerer answerer(Later);
    app().checkForUpdate();
    // Triggers while the manifest and then the installer are pending.
    for (int i = 0; i < 5; ++i)
        app().checkForUpdate();
    // Once the server has seen the installer request the manifest is done, so the next five
    // triggers meet the second stage of the check.
    QVERIFY(QTest::qWaitFor([&] { return m_server.http.requestCount(kFolder + kSetupName) == 1; }, kBound));
    for (int i = 0; i < 5; ++i)
        app().checkForUpdate();
    // updateReply() is null when no request is pending, which is how these tests recognise the end
    // of a check.
    QVERIFY(QTest::qWaitFor([&] { return !AppHarness::updateReply(); }, kBound));
    QCOMPARE(m_server.http.requestCount(kManifestPath), 1);
    QCOMPARE(m_server.http.requestCount(kFolder + kSetupName), 1);
    // The ten further triggers must not even start a check, so the opening line appears once.
    QCOMPARE(m_log.count(QStringLiteral("checking for update now...")), 1);
    QCOMPARE(answerer.boxes(), 1);

    // Idle again: the next trigger asks again.
    UpdateServer::runCheck(kBound);
    QCOMPARE(m_server.http.requestCount(kManifestPath), 2);
}

void TestUpdate::installer_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("upperCaseDigest");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("user"); // "xp-admin", "admin" (filtered on 7), "xp-user"
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("launchVerb"); // empty: nothing launched

    // The test computes the digest from the bytes it serves, so the damaged installers pass the
    // MD5 comparison and just the signature check is left to refuse them.
    QByteArray flipped = m_signed;
    flipped[1000] = char(flipped.at(1000) ^ 0x01);
    QByteArray flippedSignature = m_signed;
    // The block starts after the payload with 8 leading bytes and the public key, and the
    // signature follows: with a 32-byte key this is 150000 + 8 + 32 = 150040.
    const int signatureAt = m_payload.size() + 8 + standin::kEd25519KeySize;
    flippedSignature[signatureAt + 5] = char(flippedSignature.at(signatureAt + 5) ^ 0x80);
    // Ten bytes are missing at the end, so the closing part of the block is incomplete.
    const QByteArray truncated = m_signed.left(m_signed.size() - 10);
    // The extra bytes move the block away from the end of the file.
    const QByteArray appended = m_signed + QByteArray("MZ trailing bytes");
    const QByteArray otherKey = standin::signPayload(m_payload, m_otherKey);

    // clang-format off
    QTest::newRow("signed, OK, administrator on XP")
        << m_signed << false << int(Ok) << "xp-admin" << true << true << "open";
    // On version 6 an administrator still launches with "runas", the shell verb that asks for
    // elevation; on version 5 the same user gets "open".
    QTest::newRow("signed, OK, filtered administrator on 7: elevation")
        << m_signed << false << int(Ok) << "admin" << true << true << "runas";
    QTest::newRow("signed, OK, user on XP: elevation")
        << m_signed << false << int(Ok) << "xp-user" << true << true << "runas";
    QTest::newRow("signed, Later")
        << m_signed << false << int(Later) << "admin" << true << false << "";
    QTest::newRow("signed, Escape")
        << m_signed << false << int(Escape) << "admin" << true << false << "";
    QTest::newRow("signed, box closed")
        << m_signed << false << int(Close) << "admin" << true << false << "";
    QTest::newRow("signed, box ended without a button")
        << m_signed << false << int(AcceptWithoutButton) << "admin" << true << false << "";
    // The same digest in other letters counts as a mismatch, so the check ends before the question
    // is asked.
    QTest::newRow("digest written in upper case")
        << m_signed << true << int(NoBox) << "admin" << false << false << "";
    // The signature is checked after the user has agreed: the box appears, yet nothing is saved or
    // launched.
    QTest::newRow("unsigned")
        << m_payload << false << int(Ok) << "admin" << true << false << "";
    QTest::newRow("signed with another key")
        << otherKey << false << int(Ok) << "admin" << true << false << "";
    QTest::newRow("one flipped byte")
        << flipped << false << int(Ok) << "admin" << true << false << "";
    QTest::newRow("one flipped signature byte")
        << flippedSignature << false << int(Ok) << "admin" << true << false << "";
    QTest::newRow("truncated")
        << truncated << false << int(Ok) << "admin" << true << false << "";
    QTest::newRow("data appended")
        << appended << false << int(Ok) << "admin" << true << false << "";
    // clang-format on
}

void TestUpdate::installer()
{
    QFETCH(QByteArray, served);
    QFETCH(bool, upperCaseDigest);
    QFETCH(int, answer);
    QFETCH(QString, user);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    QFETCH(QString, launchVerb);

    // The user column sets two things: "xp-user" is the one value without administrator rights,
    // and a leading "xp" selects version 5 instead of 6.
    QVERIFY(standin::World::set(QStringLiteral("user.admin"), user != QLatin1String("xp-user")));
    QVERIFY(standin::World::set(QStringLiteral("windows.major"), user.startsWith(QLatin1String("xp")) ? 5 : 6));
    QString digest = md5Of(served);
    if (upperCaseDigest)
        digest = digest.toUpper();
    serve(kManifestPath, QStringLiteral("%1,%2,%3\n").arg(kNewVersion, kSetupName, digest).toUtf8());
    serve(kFolder + kSetupName, served);

    // Has to exist before the check starts, because the question comes up while the check is
    // running.
    BoxAnswerer answerer{Answer(answer)};
    UpdateServer::runCheck(kBound);

    QCOMPARE(m_server.http.requestCount(kFolder + kSetupName), 1);
    const QStringList progress = m_log.starting(QStringLiteral("update download progress: "));
    QVERIFY(!progress.isEmpty());
    // The last report gives the bytes received, the total and the percentage; for the unsigned
    // payload it ends in "150000 150000 100.00%".
    QCOMPARE(progress.last(), QStringLiteral("update download progress: %1 %1 100.00%").arg(served.size()));
    // The computed digest comes first and the one from the manifest second. In the upper case row
    // they differ in letter case alone.
    QVERIFY(m_log.has(QStringLiteral("compare hash: %1 vs %2").arg(md5Of(served), digest)));
    QCOMPARE(m_log.has(QStringLiteral("hash does not match!!")), upperCaseDigest);

    QCOMPARE(answerer.boxes(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(answerer.text, QStringLiteral("Found new version %1, update now?").arg(kNewVersion));
        QCOMPARE(answerer.title, QCoreApplication::applicationName());
        QVERIFY(answerer.windowModal);
        // The server's version text is never read as markup.
        QVERIFY(answerer.plainText);
        QCOMPARE(answerer.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Later")}));
    }

    QCOMPARE(QFileInfo::exists(savedPath()), saved);
    if (saved)
        QCOMPARE(readFile(savedPath()), served);
    // Refused, declined or saved: the download itself never stays behind.
    QVERIFY(!QFileInfo::exists(standin::tempPath() + QStringLiteral("/zavmo_update_setup.part")));

    const QList<QJsonObject> launches = standin::readJournal(QStringLiteral("process.launch"));
    if (launchVerb.isEmpty()) {
        QVERIFY(launches.isEmpty());
        // With OK given and nothing launched, the signature must be the reason, and the log has to
        // say so. The other rows end earlier, at the digest or at the answer.
        if (answer == Ok)
            QVERIFY(!m_log.starting(QStringLiteral("update file refused, signature not trusted")).isEmpty());
    } else {
        QCOMPARE(launches.size(), 1);
        QCOMPARE(launches.first().value(QStringLiteral("verb")).toString(), launchVerb);
        // Canonical paths are compared, because the same file can be reached by differently
        // written ones.
        QCOMPARE(QFileInfo(launches.first().value(QStringLiteral("file")).toString()).canonicalFilePath(),
                 QFileInfo(savedPath()).canonicalFilePath());
        // Never run: only the machine's own programs are.
        QCOMPARE(launches.first().value(QStringLiteral("ran")).toBool(), false);
    }
}

void TestUpdate::targetNotARegularFile_data()
{
    QTest::addColumn<bool>("symlink"); // else a folder
    QTest::newRow("folder") << false;
    QTest::newRow("link to another file") << true;
}

void TestUpdate::targetNotARegularFile()
{
    QFETCH(bool, symlink);
    // If the program wrote through the link, this file would be overwritten, so its content is
    // checked afterwards.
    const QString elsewhere = standin::root() + QStringLiteral("/elsewhere.txt");
    {
        // The inner block closes the file, and so writes its content out, before the update runs.
        QFile f(elsewhere);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("keep me");
    }
    if (symlink)
        QVERIFY(QFile::link(elsewhere, savedPath()));
    else
        QVERIFY(QDir().mkpath(savedPath()));

    serve(kManifestPath, QStringLiteral("%1,%2,%3").arg(kNewVersion, kSetupName, md5Of(m_signed)).toUtf8());
    serve(kFolder + kSetupName, m_signed);
    BoxAnswerer answerer(Ok);
    UpdateServer::runCheck(kBound);

    // The question still comes, so the state of the target is examined after the user has agreed.
    QCOMPARE(answerer.boxes(), 1);
    QVERIFY(!m_log.starting(QStringLiteral("update file refused, target is not a regular file")).isEmpty());
    QCOMPARE(readFile(elsewhere), QByteArray("keep me"));
    // The link must still be a link: it may be neither followed nor replaced. In the folder row
    // both sides are false.
    QCOMPARE(QFileInfo(savedPath()).isSymLink(), symlink);
    QVERIFY(standin::readJournal(QStringLiteral("process.launch")).isEmpty());
    QFile::remove(savedPath());
    QDir(savedPath()).removeRecursively();
}

void TestUpdate::signatureBlock_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("trusted");

    const int block = standin::kCodeSignatureBlockSize;
    const int payload = m_payload.size();
    // Returns a copy of the signed file with one byte replaced, so the rows do not affect each
    // other. The position counts from the start of the file, hence the added payload size.
    auto changed = [&](int at, char value) {
        QByteArray b = m_signed;
        b[at] = value;
        return b;
    };
    // clang-format off
    QTest::newRow("valid") << m_signed << true;
    // An empty payload with its own signature is valid, unlike the row "only the block" below,
    // where the signature was made for 150000 bytes that are gone.
    QTest::newRow("empty payload, signed") << standin::signPayload(QByteArray(), m_server.privateKey) << true;
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("only the block") << m_signed.right(block) << false;
    // Bytes 4, 5 and 6 of the block are the version, the algorithm and a reserved byte; a value
    // other than the expected one must be refused.
    QTest::newRow("version 2") << changed(payload + 4, 2) << false;
    QTest::newRow("other algorithm") << changed(payload + 5, 2) << false;
    QTest::newRow("reserved byte set") << changed(payload + 6, 1) << false;
    // The length is kept 12 bytes before the end of the block. Raising that byte by one makes it
    // disagree with the actual payload size.
    QTest::newRow("length off by one") << changed(payload + block - 12, char(m_signed.at(payload + block - 12) + 1)) << false;
    QTest::newRow("end mark broken") << changed(m_signed.size() - 1, 'X') << false;
    // One changed bit turns the stored key into one that the machine does not trust and that does
    // not fit the signature.
    QTest::newRow("signer key changed") << changed(payload + 8, char(m_signed.at(payload + 8) ^ 1)) << false;
    // The last block is intact, but the first one now counts as payload, and neither the length
    // nor the signature covers it.
    QTest::newRow("block twice") << m_signed + m_signed.right(block) << false;
    // clang-format on
}

// The platform's check on its own, through the program's verifier.
void TestUpdate::signatureBlock()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, trusted);
    const QString path = standin::root() + QStringLiteral("/candidate.bin");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    // verifyFile() returns 0 for a trusted file and another number for a refusal, which includes a
    // file that does not exist.
    QCOMPARE(UpdateVerifier::verifyFile(path) == 0, trusted);
    QVERIFY(UpdateVerifier::verifyFile(path + QStringLiteral(".missing")) != 0);
    // A machine that trusts only another publisher, or none, accepts nothing.
    QVERIFY(standin::setMachineTrustedPublishers({m_otherPublic}));
    // The results are kept and checked after the trust store is restored. A failing check returns
    // at once and would leave the wrong publishers in place for the tests that follow.
    const long otherTrusted = UpdateVerifier::verifyFile(path);
    QVERIFY(standin::setMachineTrustedPublishers({}));
    const long noneTrusted = UpdateVerifier::verifyFile(path);
    QVERIFY(standin::setMachineTrustedPublishers({m_server.publicKey}));
    QVERIFY(otherTrusted != 0);
    QVERIFY(noneTrusted != 0);
}

// The machine's store of trusted publishers as the world holds it: only
// well-formed keys count, and any one of them is enough.
void TestUpdate::trustStore_data()
{
    QTest::addColumn<QJsonValue>("store"); // undefined: no store at all
    QTest::addColumn<bool>("trusted");
    // A key of 32 bytes gives 64 hexadecimal digits; the malformed rows below are measured against
    // that length.
    const QString key = QString::fromLatin1(m_server.publicKey.toHex());
    const QString other = QString::fromLatin1(m_otherPublic.toHex());
    // clang-format off
    QTest::newRow("the signer") << QJsonValue(QJsonArray{key}) << true;
    QTest::newRow("in upper case") << QJsonValue(QJsonArray{key.toUpper()}) << true;
    QTest::newRow("after another") << QJsonValue(QJsonArray{other, key}) << true;
    QTest::newRow("another only") << QJsonValue(QJsonArray{other}) << false;
    QTest::newRow("empty") << QJsonValue(QJsonArray{}) << false;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
    // The right key as a bare string, not inside an array, must not count.
    QTest::newRow("not a list") << QJsonValue(key) << false;
    QTest::newRow("a digit short") << QJsonValue(QJsonArray{key.left(63)}) << false;
    QTest::newRow("a digit over") << QJsonValue(QJsonArray{key + QLatin1Char('0')}) << false;
    // Replacing the first two digits keeps the length at 64, so a length check alone would not
    // refuse it.
    QTest::newRow("not hexadecimal") << QJsonValue(QJsonArray{QStringLiteral("zz") + key.mid(2)}) << false;
    // A lenient decoder such as QByteArray::fromHex skips the blank and would arrive at the right
    // key, so the text itself has to be checked.
    QTest::newRow("spaced") << QJsonValue(QJsonArray{key.left(32) + QLatin1Char(' ') + key.mid(32)}) << false;
    // clang-format on
}

void TestUpdate::trustStore()
{
    QFETCH(QJsonValue, store);
    QFETCH(bool, trusted);
    const QString path = standin::root() + QStringLiteral("/candidate.bin");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(m_signed), qint64(m_signed.size()));
    }
    // For the row without a store the whole "trust" entry goes, which differs from the row with an
    // empty list of publishers.
    if (store.isUndefined())
        QVERIFY(standin::World::remove(QStringLiteral("trust")));
    else
        QVERIFY(standin::World::set(QStringLiteral("trust.publishers"), store));
    const long result = UpdateVerifier::verifyFile(path);
    // Restored before the result is compared, since a failing comparison leaves the function.
    QVERIFY(standin::setMachineTrustedPublishers({m_server.publicKey}));
    QCOMPARE(result == 0, trusted);
}

// standin-ctl sets the store up as an installation would.
void TestUpdate::trustStoreCommand()
{
    const QString path = standin::root() + QStringLiteral("/candidate.bin");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(m_signed), qint64(m_signed.size()));
    }
    // Runs "standin-ctl trust" with the given arguments and returns its exit code. A run that does
    // not finish within 20 seconds gives -1, which matches none of the codes expected below.
    auto ctl = [](const QStringList &args, QByteArray *out = nullptr) {
        QProcess p;
        p.setProcessEnvironment(TestMachine::environment());
        p.start(TestMachine::binDir() + QStringLiteral("/standin-ctl"), QStringList{QStringLiteral("trust")} + args);
        if (!p.waitForFinished(20000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitCode();
    };
    const QString key = QString::fromLatin1(m_server.publicKey.toHex());
    const QString other = QString::fromLatin1(m_otherPublic.toHex());
    QCOMPARE(ctl({QStringLiteral("clear")}), 0);
    QVERIFY(UpdateVerifier::verifyFile(path) != 0);
    QCOMPARE(ctl({QStringLiteral("add"), other}), 0);
    QCOMPARE(ctl({QStringLiteral("add"), key}), 0);
    QCOMPARE(ctl({QStringLiteral("add"), key}), 0); // once in the store
    QCOMPARE(UpdateVerifier::verifyFile(path), 0L);
    QByteArray listed;
    QCOMPARE(ctl({}, &listed), 0);
    // One key per line in the order of adding; the key that was added twice is listed once.
    QCOMPARE(listed, (other + QLatin1Char('\n') + key + QLatin1Char('\n')).toLatin1());
    // 62 digits are one byte short of a key, and the command reports that with exit code 2.
    QCOMPARE(ctl({QStringLiteral("add"), key.left(62)}), 2);
    QCOMPARE(ctl({QStringLiteral("remove"), key}), 0);
    QVERIFY(UpdateVerifier::verifyFile(path) != 0);
    QCOMPARE(ctl({}, &listed), 0);
    QCOMPARE(listed, (other + QLatin1Char('\n')).toLatin1());
    QVERIFY(standin::setMachineTrustedPublishers({m_server.publicKey}));
}

void TestUpdate::switchedOnChecksAtOnce()
{
    // Offers the version that is already running, so the check ends after the manifest and the
    // request count stays at 1.
    serve(kManifestPath, "1.0.169.16,a.exe," + md5Of("x").toLatin1());
    // Starts from a known state: switched off, no timer running and no request pending.
    app().setConfig(QStringLiteral("AutoUpdate"), false);
    QVERIFY(!AppHarness::updateTimer().isActive());
    QVERIFY(!AppHarness::updateReply());

    // Written in lower case on purpose: the setting must be recognised regardless of case.
    app().setConfig(QStringLiteral("autoupdate"), true);
    QVERIFY(AppHarness::updateTimer().isActive());
    // The request is already under way when setConfig() returns, with no wait for the timer's
    // first interval.
    QVERIFY(AppHarness::updateReply());
    QVERIFY(QTest::qWaitFor([&] { return !AppHarness::updateReply(); }, kBound));
    QCOMPARE(m_server.http.requestCount(kManifestPath), 1);
    QVERIFY(m_log.has(QStringLiteral("compare 1.0.169.16 vs 1.0.169.16 [0]")));

    // On again while on: no further check.
    app().setConfig(QStringLiteral("AutoUpdate"), true);
    QVERIFY(!AppHarness::updateReply());
    QCOMPARE(m_server.http.requests().size(), 1);
    // Switched off again, so that the timer cannot start a check in the middle of a later test.
    app().setConfig(QStringLiteral("AutoUpdate"), false);
    QVERIFY(!AppHarness::updateTimer().isActive());
}

void TestUpdate::hostMustBeHostAndPort_data()
{
    // Each would reach this test's server, were more than host[:port] taken.
    const QString hp = m_server.http.hostPort();
    const QString host = hp.section(QLatin1Char(':'), 0, 0);
    const QString port = hp.section(QLatin1Char(':'), 1);
    QTest::addColumn<QString>("setting");
    QTest::newRow("path") << hp + QStringLiteral("/other");
    QTest::newRow("path with the folder") << hp + QStringLiteral("/k7045/cn/");
    QTest::newRow("scheme") << QStringLiteral("http://") + hp;
    QTest::newRow("user") << QStringLiteral("user@") + hp;
    QTest::newRow("user and password") << QStringLiteral("user:pw@") + hp;
    QTest::newRow("empty user") << QStringLiteral("@") + hp;
    QTest::newRow("query") << hp + QStringLiteral("?q=1");
    QTest::newRow("fragment") << hp + QStringLiteral("#f");
    QTest::newRow("backslash") << hp + QStringLiteral("\\x");
    // The dots are written as %2e, which decoding would turn back into the real host name.
    QTest::newRow("escaped host") << QString(host).replace(QLatin1Char('.'), QStringLiteral("%2e")) + ':' + port;
    QTest::newRow("space before") << QLatin1Char(' ') + hp;
    QTest::newRow("space after") << hp + QLatin1Char(' ');
    QTest::newRow("second port") << hp + QStringLiteral(":80");
    QTest::newRow("empty") << QString();
    QTest::newRow("port only") << QLatin1Char(':') + port;
}

void TestUpdate::hostMustBeHostAndPort()
{
    QFETCH(QString, setting);
    // Whatever path a wrongly accepted setting leads to, the server answers with the running
    // version, so such a check ends quickly and without a question.
    serve(kFolder + QLatin1Char('*'), "1.0.169.16,a.exe," + md5Of("x").toLatin1());
    AppHarness::settings()->setValue(QStringLiteral("Config/UpdateHost"), setting);
    app().checkForUpdate();
    // Kept for later: the pending check has to finish and the real host has to be restored before
    // a failing QVERIFY may leave the function.
    const bool sent = AppHarness::updateReply();
    if (sent)
        (void)QTest::qWaitFor([&] { return !AppHarness::updateReply(); }, kBound);
    AppHarness::settings()->setValue(QStringLiteral("Config/UpdateHost"), m_server.http.hostPort());
    QVERIFY(!sent);
    // Counts requests for all paths, so a request to an unexpected folder would be noticed as
    // well.
    QCOMPARE(m_server.http.requestCount(), 0);
    // (Lines come without their trailing white space.)
    QVERIFY2(m_log.has((QStringLiteral("update host refused: ") + setting).trimmed()),
             qPrintable(m_log.lines().join('\n')));
}

int main(int argc, char **argv)
{
    return AppHarness::exec<TestUpdate>(argc, argv, coreParts());
}

#include "tst_update.moc"
