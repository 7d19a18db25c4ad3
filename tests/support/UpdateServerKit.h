// The update server of the self-update tests: a plain HTTP server on a
// loopback address of its own, named by the update host setting, and a
// signing key pair whose public key alone the application accepts.
#pragma once

#include "sim/lib/HttpSim.h"
#include "tests/support/AppHarness.h"

#include <standin/wintrust.h>

#include <QTest>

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
