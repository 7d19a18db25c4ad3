// Shared fixture of the page framework tests: an application object whose
// notices are counted instead of acted on, test pages that journal their
// hooks, and the forms and animations of pages_data/.
#pragma once

#include "tests/support/AppFixture.h"
#include "app/AppPage.h"
#include "app/AppUILoader.h"
#include "app/ClientArea.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"

#include <QLabel>
#include <QSettings>
#include <QStringList>
#include <QTest>

// Slots the framework posts by name land here: the most derived class
// answers a call by name first.
class TestPlovane : public Plovane
{
    Q_OBJECT
public:
    using Plovane::Plovane;
    int presenceChecks = 0;
    int minimised = 0;
    int activations = 0;
    int quits = 0;

public slots:
    void onQuitNow() { ++quits; }
    void onNetworkConnectionChanged() { ++presenceChecks; }
    void onMainWindowMinimized() { ++minimised; }
    void onAppInstanceActivated() { ++activations; }
};

inline TestPlovane *testApp()
{
    return static_cast<TestPlovane *>(QCoreApplication::instance());
}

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

// Main window, loader with the test pages, and texts in two languages.
inline void setUpPages(TestPlovane &app)
{
    app.m_enTexts = {{900001, QStringLiteral("Hello")},
                     {900002, QStringLiteral("Press")},
                     {900003, QString(QLatin1String(""))},
                     {110012, QStringLiteral("Quit")}};
    app.m_zhTexts = {{900001, QStringLiteral("Ni hao")},
                     {900002, QStringLiteral("An")},
                     {900003, QString(QLatin1String(""))},
                     {110012, QStringLiteral("Tuichu")}};
    app.m_currentTexts = &app.m_enTexts;
    app.m_mainWindow = new MainWindow;
    app.m_loader = new AppUILoader;
    app.m_loader->registerPageClass(QStringLiteral("UITAlpha"), [] () -> AppPage * { return new UITAlpha; });
    app.m_loader->registerPageClass(QStringLiteral("UITBeta"), [] () -> AppPage * { return new UITBeta; });
    app.m_loader->registerPageClass(QStringLiteral("UITMovie"), [] () -> AppPage * { return new UITMovie; });
    app.m_loader->registerPageClass(QStringLiteral("UIAppWait"), [] () -> AppPage * { return new UIAppWait; });
}

// Back to no popup, nothing pending, an empty journal.
inline void resetPages(TestPlovane &app)
{
    app.closePopup();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pageLog().clear();
    app.presenceChecks = 0;
    app.quits = 0;
    app.m_currentTexts = &app.m_enTexts;
}

inline void tearDownPages(TestPlovane &app)
{
    app.closePopup();
    delete app.m_mainWindow.data();
    delete app.m_loader.data();
    // The settings live as long as the process; end them with it here.
    delete app.m_settings;
    app.m_settings = nullptr;
}

#define PAGES_TEST_MAIN(TestObject)                                                                \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        return AppFixture::run<TestPlovane, TestObject>(argc, argv, setUpPages, tearDownPages);    \
    }
