// Shared pieces of the tray, supervision, traffic and update tests: what
// the harness gives them (a main window, a service container with its
// platform facade and SOAP client, texts, a loader with the test pages of
// core_data/) and the application's log lines.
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

#include "tests/support/AppHarness.h"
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

inline void settle(int passes = 1)
{
    AppHarness::settle(passes);
}

// Texts in two languages, a container (not initialised), the main window
// and a loader with the test pages.
inline AppHarness::Parts coreParts()
{
    AppHarness::Parts parts;
    parts.en = {{110001, QStringLiteral("Later")},
                {110002, QStringLiteral("OK")},
                {110012, QStringLiteral("Quit")},
                {110050, QStringLiteral("Found new version %1, update now?")}};
    parts.zh = {{110001, QStringLiteral("Shaohou")},
                {110002, QStringLiteral("Queding")},
                {110012, QStringLiteral("Tuichu")},
                {110050, QStringLiteral("Faxian xin banben %1")}};
    parts.mainWindow = true;
    parts.bean = true;
    parts.pages = [](AppUILoader *loader) {
        loader->registerPageClass(QStringLiteral("UIDisconnectPrompt"),
                                  []() -> AppPage * { return new UIDisconnectPrompt; });
        loader->registerPageClass(QStringLiteral("UITPopup"), []() -> AppPage * { return new UITPopup; });
    };
    return parts;
}
