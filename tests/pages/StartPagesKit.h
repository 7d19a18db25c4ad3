// Shared fixture of the start-up, prompt and setup entry page tests: the
// real application object with its page loader, language texts, service
// container and main window; quitting and the router check after a closed
// page are counted instead of run.
#pragma once

#include "tests/support/WlanIdle.h"

#include "app/AppPage.h"
#include "app/AppService.h"
#include "app/AppUILoader.h"
#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "base/Logger.h"
#include "app/MainWindow.h"
#include "app/Plovane.h"
#include "router/SoapCore.h"
#include "platform/System.h"

#include <standin/machine.h>

#include "tests/support/AppFixture.h"
#include "tests/support/LogCapture.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QTest>

// Slots posted by name land here: the most derived class answers first.
class StartApp : public Plovane
{
    Q_OBJECT
public:
    using Plovane::Plovane;
    int presenceChecks = 0;
    int quits = 0;

public slots:
    void onNetworkConnectionChanged() { ++presenceChecks; }
    void onQuitNow() { ++quits; }
};

inline StartApp *startApp()
{
    return static_cast<StartApp *>(QCoreApplication::instance());
}

// The "Pages" lines of this process.
class PagesLogCapture : public LogCapture
{
public:
    PagesLogCapture() : LogCapture(LogCapture::captured(QStringLiteral("\\[DBG\\]\\[\\s*Pages\\] (.*?)\\s*$"), 1, false))
    {
    }
};

inline void setUpStartApp(StartApp &app)
{
    // Nothing leaves the loopback network.
    app.m_settings->setValue(QStringLiteral("Config/InternetCheckHost"), QStringLiteral("127.0.0.1:9"));
    AppFixture::newBean(app);
    if (!app.m_bean->init())
        qWarning("the platform did not initialise");
    app.m_appService = new AppService(&app);
    app.m_mainWindow = new MainWindow;
    app.m_loader = new AppUILoader;
    AppFixture::registerAllPages(app.m_loader);
    Plovane::loadLanguageFile(QStringLiteral(":/lang/en.txt"), app.m_enTexts);
    Plovane::loadLanguageFile(QStringLiteral(":/lang/zh.txt"), app.m_zhTexts);
    app.m_currentTexts = &app.m_enTexts;
    app.m_mainWindow->show();
}

// Runs the deferred deletions of closed pages.
inline void settle()
{
    AppFixture::settle(2);
}

inline void resetStartApp(StartApp &app)
{
    app.closePopup();
    settle();
    // A connect the previous case left running must not answer this one's.
    QVERIFY2(waitWlanIdle(), "the WLAN service stayed busy");
    app.presenceChecks = 0;
    app.quits = 0;
    app.m_currentTexts = &app.m_enTexts;
}

inline void tearDownStartApp(StartApp &app)
{
    app.closePopup();
    settle();
    delete app.m_mainWindow.data();
    delete app.m_loader.data();
    delete app.m_appService.data();
    delete app.m_bean.data();
    settle();
    delete app.m_settings;
    app.m_settings = nullptr;
}

inline QString popupClass()
{
    AppPage *popup = startApp()->m_popup;
    return popup ? QString::fromLatin1(popup->metaObject()->className()) : QString();
}

template <class T = QWidget>
T *popupChild(const char *name)
{
    AppPage *popup = startApp()->m_popup;
    return popup ? popup->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

inline QString popupText(const char *name)
{
    if (auto *label = popupChild<QLabel>(name))
        return label->text();
    if (auto *button = popupChild<QAbstractButton>(name))
        return button->text();
    return QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

inline QString en(int id)
{
    return startApp()->m_enTexts.value(id);
}

// Opens a page as the popup, with nothing queued left behind.
// With ZAVMO_PAGE_SHOTS naming a folder, each opened page is saved there as
// an image, to look at the forms.
inline void openPage(const QString &name, const QVariantMap &params = QVariantMap())
{
    startApp()->navigateToSlot(name, params);
    settle();
    const QString shots = qEnvironmentVariable("ZAVMO_PAGE_SHOTS");
    if (!shots.isEmpty() && startApp()->m_mainWindow)
        startApp()->m_mainWindow->grab().save(QStringLiteral("%1/%2.png").arg(shots, name));
}

// Waits until the popup is of the class, the bound in ms.
inline bool waitForPopup(const QString &className, int ms = 10000)
{
    return QTest::qWaitFor([&] { return popupClass() == className; }, ms);
}

// The settings file as another process would read it.
inline QString storedSetting(const QString &key)
{
    QSettings file(Plovane::settingsFilePath(), QSettings::IniFormat);
    return file.value(QStringLiteral("Config/") + key).toString();
}

inline void setWorldSection(const char *name, const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    standin::World::update([&](QJsonObject &world) {
        world.insert(QLatin1String(name), doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
    });
}

#define START_PAGES_TEST_MAIN(TestObject)                                                          \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        Logger logger;                                                                             \
        return AppFixture::run<StartApp, TestObject>(argc, argv, setUpStartApp, tearDownStartApp); \
    }
