// Shared pieces of the start-up, prompt and setup entry page tests: the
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

#include "tests/support/AppHarness.h"
#include "tests/support/SlotCountingApp.h"
#include "tests/support/LogCapture.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QTest>

// The slots posted by name, counted instead of run.
inline const char kPresenceCheck[] = "onNetworkConnectionChanged";
inline const char kQuit[] = "onQuitNow";

// The "Pages" lines of this process.
class PagesLogCapture : public LogCapture
{
public:
    PagesLogCapture() : LogCapture(LogCapture::captured(QStringLiteral("\\[DBG\\]\\[\\s*Pages\\] (.*?)\\s*$"), 1, false))
    {
    }
};

// The container with the platform initialised, the page service, the
// shown main window, every page and both language files, English current.
inline AppHarness::Parts startParts()
{
    AppHarness::Parts parts = AppHarness::realPages();
    parts.showWindow = true;
    parts.standIns = {QLatin1String(kPresenceCheck), QLatin1String(kQuit)};
    return parts;
}

// Runs the deferred deletions of closed pages.
inline void settle()
{
    AppHarness::settle(2);
}

inline void resetStartApp()
{
    AppHarness::app().closePopup();
    settle();
    // A connect the previous case left running must not answer this one's.
    QVERIFY2(waitWlanIdle(), "the WLAN service stayed busy");
    AppHarness::resetCalls();
    AppHarness::currentTexts() = &AppHarness::enTexts();
}

inline QString popupClass()
{
    return AppHarness::popupClass();
}

template <class T = QWidget>
T *popupChild(const char *name)
{
    AppPage *popup = AppHarness::popup();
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
    return AppHarness::enTexts().value(id);
}

// Opens a page as the popup, with nothing queued left behind.
// With ZAVMO_PAGE_SHOTS naming a folder, each opened page is saved there as
// an image, to look at the forms.
inline void openPage(const QString &name, const QVariantMap &params = QVariantMap())
{
    AppHarness::app().navigateToSlot(name, params);
    settle();
    const QString shots = qEnvironmentVariable("ZAVMO_PAGE_SHOTS");
    if (!shots.isEmpty() && AppHarness::mainWindow())
        AppHarness::mainWindow()->grab().save(QStringLiteral("%1/%2.png").arg(shots, name));
}

// Waits until the popup is of the class, the bound in ms.
inline bool waitForPopup(const QString &className, int ms = 10000)
{
    return QTest::qWaitFor([&] { return popupClass() == className; }, ms);
}

// The settings file as another process would read it.
inline QString storedSetting(const QString &key)
{
    QSettings file(AppHarness::settingsFilePath(), QSettings::IniFormat);
    return file.value(QStringLiteral("Config/") + key).toString();
}

inline void setWorldSection(const char *name, const QByteArray &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    standin::World::update([&](QJsonObject &world) {
        world.insert(QLatin1String(name), doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
    });
}
