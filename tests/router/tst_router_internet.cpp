// The internet check against the plain HTTP server: any HTTP answer counts,
// a host without a server is asked again after each delay until the
// retries run out.
#include "tests/support/RouterOpsKit.h"

#include "sim/lib/HttpSim.h"
#include "base/TimeScale.h"

using namespace RouterOpsKit;

// The tests watch the check from both ends: HttpSim records the requests that arrive, and OpsLog
// holds the lines the check logged with their times. One server and one log serve the whole class,
// so init() empties both before each row and the counts can be compared exactly.
class TestRouterInternet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void anyAnswerCounts_data();
    void anyAnswerCounts();
    void retriesUntilTheBudgetIsUsed_data();
    void retriesUntilTheBudgetIsUsed();
    void abortDuringRetryDelay();

private:
    // Nobody listens there: every attempt is refused at once.
    QString refusedHost() const { return SimAddress::silent(2) + QStringLiteral(":5080"); }

    Logger m_logger;
    OpsLog m_log;
    HttpSim m_http;
};

void TestRouterInternet::initTestCase()
{
    bean();
    QVERIFY(m_http.listen(SimAddress::next(), 0) > 0);
}

void TestRouterInternet::init()
{
    m_http.clearRules();
    m_http.clearRequests();
    m_log.clear();
}

void TestRouterInternet::anyAnswerCounts_data()
{
    QTest::addColumn<int>("status");
    // Status 0 adds no rule, so the server gives its own answer for an unknown page.
    QTest::newRow("404 (no page)") << 0;
    QTest::newRow("200") << 200;
    QTest::newRow("500") << 500;
    QTest::newRow("redirect") << 302;
}

void TestRouterInternet::anyAnswerCounts()
{
    QFETCH(int, status);
    if (status)
        QVERIFY(m_http.addRule(QJsonObject{{"path", "*"}, {"status", status}, {"body", "x"}}) > 0);
    std::unique_ptr<AsyncOp> op(bean().checkInternet(m_http.hostPort(), 5000, 8));
    QCOMPARE(waitStatus(op.get()), int(StatusOk));
    // Eight retries were allowed, so a single request shows that even a 404 or 500 ended the check
    // at the first answer.
    QCOMPARE(m_http.requestCount(), 1);
    QCOMPARE(m_http.requests().first().path, QByteArray("/"));
    QCOMPARE(m_log.messages(), (QStringList{QStringLiteral("connectHost %1").arg(m_http.hostPort()),
                                            QStringLiteral("connectHost result: 0")}));
}

void TestRouterInternet::retriesUntilTheBudgetIsUsed_data()
{
    QTest::addColumn<int>("maxRetries");
    QTest::newRow("the save page's 8 retries") << 8;
    QTest::newRow("no retry") << 0;
}

void TestRouterInternet::retriesUntilTheBudgetIsUsed()
{
    QFETCH(int, maxRetries);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<AsyncOp> op(bean().checkInternet(refusedHost(), 5000, maxRetries));
    QCOMPARE(waitStatus(op.get()), int(StatusFailed));
    QStringList expected;
    // There is one attempt more than there are retries: with 8 the list holds 9 attempts of two
    // lines, 8 retries of two lines and the closing line, 35 in all; with 0 it holds 3.
    for (int i = 0; i <= maxRetries; ++i) {
        expected << QStringLiteral("connectHost %1").arg(refusedHost()) << QStringLiteral("connectHost result: -4000");
        if (i < maxRetries)
            expected << QStringLiteral("retry %1/%2 after delay 5000").arg(i + 1).arg(maxRetries)
                     << QStringLiteral("retry %1/%2").arg(i + 1).arg(maxRetries);
    }
    expected << QStringLiteral("no more retry chance!");
    QCOMPARE(m_log.messages(), expected);
    const QList<qint64> attempts = m_log.times(QStringLiteral("connectHost %1").arg(refusedHost()));
    // Each gap may fall 5 percent short of the scaled delay: if that is 500 ms, 475 ms still
    // passes.
    for (int i = 1; i < attempts.size(); ++i)
        QVERIFY(attempts.at(i) - attempts.at(i - 1) >= TimeScale::ms(5000) * 95 / 100);
    if (maxRetries == 0)
        QVERIFY(clock.elapsed() < TimeScale::ms(5000) * 10);
}

void TestRouterInternet::abortDuringRetryDelay()
{
    std::unique_ptr<AsyncOp> op(bean().checkInternet(refusedHost(), 5000, 8));
    QSignalSpy finished(op.get(), &AsyncOp::finished);
    // The abort has to fall inside the delay, so the test first waits for the line that announces
    // it.
    QVERIFY(QTest::qWaitFor([&] { return m_log.count(QStringLiteral("retry 1/8 after delay 5000")) == 1; }, 5000));
    op->abort();
    // This relies on count() matching whole messages: the delay line already logged begins with
    // the same "retry 1/8". The window is five delays long, so a timer that survived the abort
    // would fire within it.
    QVERIFY(!happensWithin([&] { return m_log.count(QStringLiteral("retry 1/8")) > 0 || finished.count() > 0; },
                           TimeScale::ms(5000) * 5));
    QCOMPARE(m_log.count(QStringLiteral("connectHost %1").arg(refusedHost())), 1);
}

QTEST_MAIN(TestRouterInternet)
#include "tst_router_internet.moc"
