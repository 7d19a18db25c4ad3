// Shared fixture of the tray, supervision, traffic and update tests: the
// application object with a main window, a service container (platform
// facade and SOAP client), texts, a loader with the test pages of
// core_data/, and the application's log lines.
#pragma once

#include "app/AppPage.h"
#include "base/AsyncOp.h"
#include "app/AppUILoader.h"
#include "app/ClientArea.h"
#include "base/Logger.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"

#include "router/Bean.h"
#include "router/SoapCore.h"
#include "platform/System.h"

#include <standin/machine.h>

#include "tests/support/AppFixture.h"
#include "tests/support/LogCapture.h"

#include <QSettings>
#include <QStringList>
#include <QTest>

// One page class per test form; the popup's class tells which page is up.
class CorePage : public AppPage
{
    Q_OBJECT
};

class UIDisconnectPrompt : public CorePage
{
    Q_OBJECT
};

class UITPopup : public CorePage
{
    Q_OBJECT
};

// Messages of the "App" tag, in order.
class AppLogCapture : public LogCapture
{
public:
    AppLogCapture()
        : LogCapture(LogCapture::captured(
            QStringLiteral("^\\S+\\[\\s*\\d+\\]\\[\\s*\\d+\\]\\[\\w+\\]\\[\\s*App\\] (.*?)\\s*$"), 1, false))
    {
    }

    bool has(const QString &message) const { return lines().contains(message); }
    int count(const QString &message) const { return lines().count(message); }
    // Lines that start with prefix.
    QStringList starting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines())
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
};

using AppFixture::settle;

inline void setUpCore(Plovane &app)
{
    app.m_enTexts = {{110001, QStringLiteral("Later")},
                     {110002, QStringLiteral("OK")},
                     {110012, QStringLiteral("Quit")},
                     {110050, QStringLiteral("Found new version %1, update now?")}};
    app.m_zhTexts = {{110001, QStringLiteral("Shaohou")},
                     {110002, QStringLiteral("Queding")},
                     {110012, QStringLiteral("Tuichu")},
                     {110050, QStringLiteral("Faxian xin banben %1")}};
    app.m_currentTexts = &app.m_enTexts;
    AppFixture::newBean(app);
    app.m_mainWindow = new MainWindow;
    app.m_loader = new AppUILoader;
    app.m_loader->registerPageClass(QStringLiteral("UIDisconnectPrompt"),
                                    []() -> AppPage * { return new UIDisconnectPrompt; });
    app.m_loader->registerPageClass(QStringLiteral("UITPopup"), []() -> AppPage * { return new UITPopup; });
}

inline void tearDownCore(Plovane &app)
{
    app.closePopup();
    settle();
    delete app.m_mainWindow.data();
    delete app.m_loader.data();
    delete app.m_bean.data();
    settle();
}

inline QString popupClass(const Plovane &app)
{
    return app.m_popup ? QString::fromLatin1(app.m_popup->metaObject()->className()) : QString();
}

#define CORE_TEST_MAIN(TestObject)                                                                 \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        Logger logger;                                                                             \
        return AppFixture::run<Plovane, TestObject>(argc, argv, setUpCore, tearDownCore);          \
    }
