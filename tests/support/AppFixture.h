// What the application and page fixtures share: the container with its
// hosts kept on loopback, the pages of the registry, deferred deletions,
// and a main function that runs a test object inside the application.
#pragma once

#include "app/AppPage.h"
#include "app/AppUILoader.h"
#include "router/Bean.h"
#include "app/Plovane.h"
#include "router/SoapCore.h"
#include "platform/System.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTest>

#include <type_traits>

namespace AppFixture {

// The facade and the SOAP client outlive the container by design; kept
// reachable here for the leak checker.
inline System *&keptSystem()
{
    static System *system = nullptr;
    return system;
}

inline SoapCore *&keptSoapCore()
{
    static SoapCore *soap = nullptr;
    return soap;
}

// Runs the deferred deletions of closed pages, passes times over.
inline void settle(int passes = 1)
{
    for (int i = 0; i < passes; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline void registerAllPages(AppUILoader *loader)
{
    for (const PageRegistration &entry : pageRegistry())
        loader->registerPageClass(QString::fromUtf8(entry.className), entry.factory);
}

// The application's container, not yet initialised. Nothing leaves the
// loopback network: the update host is a closed port unless a test serves
// updates itself.
inline void newBean(Plovane &app)
{
    app.m_settings->setValue(QStringLiteral("Config/UpdateHost"), QStringLiteral("127.0.0.1:9"));
    app.m_bean = new Bean(QStringLiteral("PlovaneInstance_4673"));
    keptSystem() = app.m_bean->system();
    keptSoapCore() = app.m_bean->soapCore();
}

// Builds the application, sets it up, runs the test object and tears the
// application down; a set-up that answers false ends the run with 2.
template <class App, class Test, class SetUp, class TearDown>
int run(int argc, char **argv, SetUp setUp, TearDown tearDown)
{
    App app(argc, argv);
    if constexpr (std::is_same_v<decltype(setUp(app)), bool>) {
        if (!setUp(app))
            return 2;
    } else {
        setUp(app);
    }
    int result;
    {
        Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    tearDown(app);
    return result;
}

} // namespace AppFixture
