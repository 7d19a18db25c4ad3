// The update server of the self-update tests: a plain HTTP server on a
// loopback address of its own, named by the update host setting, and a
// signing key pair whose public key alone the application accepts; and the
// watcher that answers the update's question boxes.
#pragma once

#include "sim/lib/HttpSim.h"
#include "tests/support/AppHarness.h"

#include <standin/wintrust.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

struct UpdateServer
{
    // False when the server does not listen or no key pair was made.
    bool start()
    {
        if (http.listen(SimAddress::next()) <= 0)
            return false;
        AppHarness::settings()->setValue(QStringLiteral("Config/UpdateHost"), http.hostPort());
        if (!standin::generateSigningKey(&privateKey, &publicKey))
            return false;
        // The machine (and so the child processes run on it) trusts only the
        // publisher made here, as its installation would have set it up.
        return standin::setMachineTrustedPublishers({publicKey});
    }

    // One check to its end: nothing pending and the box, if any, answered.
    static void runCheck(int boundMs)
    {
        AppHarness::app().checkForUpdate();
        QVERIFY(AppHarness::updateReply());
        QVERIFY(QTest::qWaitFor([&] { return !AppHarness::updateReply(); }, boundMs));
    }

    HttpSim http;
    QByteArray privateKey;
    QByteArray publicKey;
};

// Runs act on each question box as it shows, once a box.
class BoxWatch : public QObject
{
public:
    explicit BoxWatch(std::function<void(QMessageBox *)> act) : m_act(std::move(act))
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible() || box == m_last)
                    continue;
                m_last = box;
                ++boxes;
                m_act(box);
            }
        });
        m_poll.start(5);
    }
    static void click(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text)
                b->click();
    }
    int boxes = 0;

private:
    std::function<void(QMessageBox *)> m_act;
    QTimer m_poll;
    QPointer<QMessageBox> m_last;
};
