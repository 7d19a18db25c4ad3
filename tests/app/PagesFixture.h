// Shared pieces of the page framework tests: an application object whose
// notices the harness counts instead of acting on, test pages that journal
// their hooks, and the forms and animations of pages_data/.
#pragma once

#include "tests/support/AppHarness.h"
#include "tests/support/SlotCountingApp.h"
#include "app/AppPage.h"
#include "app/AppUILoader.h"
#include "app/ClientArea.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"

#include <QLabel>
#include <QSettings>
#include <QStringList>
#include <QTest>

// What the test pages did, in order: "TAlpha:load", "TAlpha:unload", ...
inline QStringList &pageLog()
{
    static QStringList log;
    return log;
}

// A page that journals its hooks. Parameters steer it: "redirect" names a
// page to show instead.
class JournalPage : public AppPage
{
public:
    explicit JournalPage(const char *name) : m_name(QString::fromLatin1(name)) {}
    ~JournalPage() override { pageLog() << m_name + QStringLiteral(":destroyed"); }

    void onLoad(const QVariantMap &params) override
    {
        pageLog() << m_name + QStringLiteral(":load");
        if (params.contains(QStringLiteral("redirect")))
            redirectTo(params.value(QStringLiteral("redirect")).toString(),
                       {{QStringLiteral("from"), m_name}});
    }
    void onUnload() override { pageLog() << m_name + QStringLiteral(":unload"); }
    void onRetranslate() override
    {
        // The form texts are already set when this runs.
        auto *label = findChild<QLabel *>(QStringLiteral("labelText"));
        textsAtRetranslate << (label ? label->text() : QString());
        pageLog() << m_name + QStringLiteral(":retranslate");
    }

    QStringList textsAtRetranslate;

private:
    QString m_name;
};

class UITAlpha : public JournalPage
{
public:
    UITAlpha() : JournalPage("TAlpha") {}
};

class UITBeta : public JournalPage
{
public:
    UITBeta() : JournalPage("TBeta") {}
};

class UITMovie : public JournalPage
{
public:
    UITMovie() : JournalPage("TMovie") {}
};

class UIAppWait : public JournalPage
{
public:
    UIAppWait() : JournalPage("AppWait") {}
};

// The slots the framework posts by name, counted instead of run.
inline const char kPresenceCheck[] = "onNetworkConnectionChanged";
inline const char kQuit[] = "onQuitNow";
inline const char kMinimised[] = "onMainWindowMinimized";
inline const char kActivated[] = "onAppInstanceActivated";

// Main window, loader with the test pages, and texts in two languages.
inline AppHarness::Parts pagesParts()
{
    AppHarness::Parts parts;
    parts.en = {{900001, QStringLiteral("Hello")},
                {900002, QStringLiteral("Press")},
                {900003, QString(QLatin1String(""))},
                {110012, QStringLiteral("Quit")}};
    parts.zh = {{900001, QStringLiteral("Ni hao")},
                {900002, QStringLiteral("An")},
                {900003, QString(QLatin1String(""))},
                {110012, QStringLiteral("Tuichu")}};
    parts.mainWindow = true;
    parts.pages = [](AppUILoader *loader) {
        loader->registerPageClass(QStringLiteral("UITAlpha"), [] () -> AppPage * { return new UITAlpha; });
        loader->registerPageClass(QStringLiteral("UITBeta"), [] () -> AppPage * { return new UITBeta; });
        loader->registerPageClass(QStringLiteral("UITMovie"), [] () -> AppPage * { return new UITMovie; });
        loader->registerPageClass(QStringLiteral("UIAppWait"), [] () -> AppPage * { return new UIAppWait; });
    };
    parts.standIns = {QLatin1String(kQuit), QLatin1String(kPresenceCheck), QLatin1String(kMinimised),
                      QLatin1String(kActivated)};
    return parts;
}

// Back to no popup, nothing pending, an empty journal.
inline void resetPages()
{
    Plovane &app = AppHarness::app();
    app.closePopup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pageLog().clear();
    AppHarness::resetCalls();
    AppHarness::currentTexts() = &AppHarness::enTexts();
}
