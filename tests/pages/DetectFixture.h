// Shared fixture of the detection and guide page tests: the application
// object with its page service, service container and the real pages, in
// English; the pages a test only wants to see reached are replaced by
// recording stand-ins; the "Pages" log lines are collected.
#pragma once

#include "app/AppPage.h"
#include "app/AppService.h"
#include "app/AppUILoader.h"
#include "app/ClientArea.h"
#include "base/Logger.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"
#include "pages/PageShared.h"

#include "router/Bean.h"
#include "router/SoapCore.h"
#include "platform/System.h"

#include <standin/machine.h>

#include "tests/support/AppHarness.h"
#include "tests/support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>
#include <QTest>

#include <utility>

// Stands in for a page the test only needs to see opened.
class UIStubPage : public AppPage
{
    Q_OBJECT
};

inline const QStringList &stubbablePages()
{
    static const QStringList names{
        QStringLiteral("LanSetupConnectPC"),   QStringLiteral("RouterPowerGuide1"),
        QStringLiteral("RouterPowerGuide2"),   QStringLiteral("WlanRadioGuide"),
        QStringLiteral("WlanServiceGuide"),    QStringLiteral("WlanMultipleRouterSelect"),
        QStringLiteral("CallHelp"),            QStringLiteral("RouterWanDetect"),
        QStringLiteral("RouterDetect"),        QStringLiteral("RouterSetupDetect"),
        QStringLiteral("LanSetupPowerOn")};
    return names;
}

template <int I>
AppPage *makeStub()
{
    auto *page = new UIStubPage;
    page->setProperty("stubName", stubbablePages().at(I));
    return page;
}

template <int... I>
PageFactory stubFactory(int index, std::integer_sequence<int, I...>)
{
    static const PageFactory factories[] = {&makeStub<I>...};
    return factories[index];
}

inline Plovane &app()
{
    return AppHarness::app();
}

// Replaces the named pages by stand-ins, or (stub false) puts the real
// classes back.
inline void stubPages(const QStringList &names, bool stub = true)
{
    for (const QString &name : names) {
        const int index = stubbablePages().indexOf(name);
        Q_ASSERT(index >= 0);
        const QString className = QStringLiteral("UI") + name;
        if (stub) {
            AppHarness::loader()->registerPageClass(className,
                                              stubFactory(index, std::make_integer_sequence<int, 11>()));
            continue;
        }
        for (const PageRegistration &entry : pageRegistry())
            if (className == QLatin1String(entry.className))
                AppHarness::loader()->registerPageClass(className, entry.factory);
    }
}

// The page shown as popup: the stand-in's name, else the page name.
inline QString popupName()
{
    AppPage *popup = AppHarness::popup();
    if (!popup)
        return QString();
    const QVariant stub = popup->property("stubName");
    if (stub.isValid())
        return stub.toString();
    return QString::fromLatin1(popup->metaObject()->className()).mid(2);
}

inline void settle(int passes = 1)
{
    AppHarness::settle(passes);
}

inline bool waitForStub(int ms)
{
    return QTest::qWaitFor(
        [] { return AppHarness::popup() && AppHarness::popup()->property("stubName").isValid(); }, ms);
}

inline void closeAll()
{
    app().closePopup();
    settle();
    settle();
}

// The messages of the "Pages" tag, in order.
class PagesLog : public LogCapture
{
public:
    PagesLog() : LogCapture(LogCapture::captured(QStringLiteral("\\[(DBG|INF|WRN|ERR)\\]\\[\\s*Pages\\] (.*)$"), 2, true))
    {
    }
};

// Replaces the WLAN and adapter sections of the world.
inline void setMachine(const QByteArray &wlanJson, const QStringList &wiredGateways = {})
{
    const QJsonObject wlan = QJsonDocument::fromJson(wlanJson).object();
    QJsonArray wired;
    for (int i = 0; i < wiredGateways.size(); ++i)
        wired.append(QJsonObject{{QStringLiteral("address"), QStringLiteral("127.0.0.%1").arg(101 + i)},
                                 {QStringLiteral("gateway"), wiredGateways.at(i)}});
    standin::World::update([&](QJsonObject &doc) {
        doc.insert(QStringLiteral("wlan"), wlan);
        doc.insert(QStringLiteral("adapters"), QJsonObject{{QStringLiteral("wired"), wired}});
    });
}
