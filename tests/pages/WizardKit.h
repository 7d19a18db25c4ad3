// Shared kit of the WAN and WiFi wizard page tests: the detection fixture's
// application object, plus recording stand-ins for any page the wizard
// pages lead to.
#pragma once

#include "tests/pages/DetectFixture.h"

#include <QLineEdit>
#include <QPushButton>

inline const QStringList &wizardTargets()
{
    static const QStringList names{
        QStringLiteral("CallHelp"),           QStringLiteral("RouterWanDetect"),
        QStringLiteral("RouterWanGuide1"),    QStringLiteral("RouterWanGuide2"),
        QStringLiteral("WanStatic"),          QStringLiteral("WanDial"),
        QStringLiteral("WanSave"),            QStringLiteral("WlanSetupGuide"),
        QStringLiteral("RouterWlanSecurity"), QStringLiteral("RouterWlanSave"),
        QStringLiteral("RouterSetupComplete"), QStringLiteral("WlanInvalidPassword")};
    return names;
}

template <int I>
AppPage *makeWizardStub()
{
    auto *page = new UIStubPage;
    page->setProperty("stubName", wizardTargets().at(I));
    return page;
}

template <int... I>
PageFactory wizardStubFactory(int index, std::integer_sequence<int, I...>)
{
    static const PageFactory factories[] = {&makeWizardStub<I>...};
    return factories[index];
}

// Every wizard page is real except those named, which become stand-ins.
inline void stubWizardPages(const QStringList &stubbed)
{
    for (int i = 0; i < wizardTargets().size(); ++i) {
        const QString &name = wizardTargets().at(i);
        const QString className = QStringLiteral("UI") + name;
        if (stubbed.contains(name)) {
            AppHarness::loader()->registerPageClass(className,
                                              wizardStubFactory(i, std::make_integer_sequence<int, 12>()));
            continue;
        }
        for (const PageRegistration &entry : pageRegistry())
            if (className == QLatin1String(entry.className))
                AppHarness::loader()->registerPageClass(className, entry.factory);
    }
}

// Waits until the popup is a page other than `from` (and not gone).
inline bool waitForPopupChange(QObject *from, int ms)
{
    return QTest::qWaitFor([from] { return AppHarness::popup() && AppHarness::popup().data() != from; }, ms);
}

template <class T = QWidget>
T *popupChild(const char *name)
{
    return AppHarness::popup() ? AppHarness::popup()->findChild<T *>(QLatin1String(name)) : nullptr;
}

// Types into an edit as a user would (textEdited fires).
inline void typeInto(const char *edit, const QString &text)
{
    QLineEdit *e = popupChild<QLineEdit>(edit);
    Q_ASSERT(e);
    e->setFocus();
    e->selectAll();
    if (text.isEmpty())
        QTest::keyClick(e, Qt::Key_Backspace);
    else
        QTest::keyClicks(e, text);
}

inline QVariantMap vmap(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap m;
    for (const auto &item : items)
        m.insert(item.first, item.second);
    return m;
}
