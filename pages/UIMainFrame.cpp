/*
 * Runs the main page: it sets up the widgets, shows router state, changes passwords and stores the
 * application switches. Button clicks all land in slot_butClicked(), which picks the action by
 * object name, so renaming a widget in the form changes behaviour here. A password change is
 * asynchronous: changePasswords() checks the edits, remembers the WiFi text in m_newWifiPassword
 * and starts m_op, and slot_OpReturned() later needs both. The stacked widget's page order is
 * fixed: 0 is the state, 1 the passwords, 2 the switches. Lookups by name tolerate a missing
 * widget.
 */
#include "pages/UIMainFrame.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "router/Bean.h"
#include "app/DetailUiHelper.h"
#include "app/Plovane.h"
#include "app/PlovaneSettings.h"
#include "base/Status.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

namespace {

// Tab buttons by page index.
const char *const kTabButtons[] = {"buttonRouterState", "buttonPwdSeting", "buttonSoftWareSetting"};

// These names only select which buttons get the bottom-right painter; what a click does is decided
// in slot_butClicked(). A name without a widget is skipped.
const char *const kImageButtons[] = {"buttonInstallNew", "buttonGotoAdvance", "buttonYes",
                                     "buttonNo",         "buttonYes3",        "buttonNo3",
                                     "buttonExit",       "buttonAttachDevice", "buttonQuestion"};

// Paired with kSwitchSettings by index, so switch2 loads and stores "AutoStart". Reorder or extend
// both arrays together.
const char *const kSwitches[] = {"switch1", "switch2", "switch3"};
const char *const kSwitchSettings[] = {"MinimizeOnClose", "AutoStart", "AutoUpdate"};

// edt_1 old admin, edt_2/3 new admin twice, edt_4/5 new WiFi password twice.
const char *const kPasswordEdits[] = {"edt_1", "edt_2", "edt_3", "edt_4", "edt_5"};

// An empty edit stands for "no change", which the router operation reads
// from a null text.
QString nullIfEmpty(const QString &text)
{
    // isEmpty() is true for both a null and an empty text, so either one comes out null.
    return text.isEmpty() ? QString() : text;
}

} // namespace

void UIMainFrame::onLoad(const QVariantMap &)
{
    // This covers the push buttons that exist now; one created later would need its own
    // connection. Names that slot_butClicked() does not know have no effect there.
    const QList<QPushButton *> buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        connect(button, SIGNAL(clicked()), this, SLOT(slot_butClicked()));

    m_stackedWidget = findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
    if (m_stackedWidget)
        m_stackedWidget->setCurrentIndex(0);

    DetailUiHelper *helper = DetailUiHelper::instance();
    auto *group = new QButtonGroup(this);
    helper->headButtonObject()->setButtonGroup(group);
    for (int i = 0; i < 3; ++i) {
        auto *tab = findChild<QPushButton *>(QString::fromLatin1(kTabButtons[i]));
        if (!tab)
            continue;
        tab->installEventFilter(helper->headButtonObject());
        // The group id is the tab's index in kTabButtons, which is also its page index. A missing
        // tab leaves a gap and does not shift the ids of the others.
        group->addButton(tab, i);
    }

    if (m_stackedWidget) {
        // This only repaints the stack after a tab click. The page itself is switched in
        // slot_butClicked().
        connect(group, SIGNAL(idClicked(int)), m_stackedWidget, SLOT(update()));
        m_stackedWidget->installEventFilter(helper->containtObject());
    }

    // The filter sees the label's paint events, which is why updateData() calls update() on the
    // label and sets no text.
    if (auto *status = findChild<QLabel *>(QStringLiteral("lab_data")))
        status->installEventFilter(helper->labelObject());

    for (const char *name : kImageButtons) {
        if (auto *button = findChild<QPushButton *>(QString::fromLatin1(name)))
            button->installEventFilter(helper->bottomRightButtonObject());
    }

    // The list holds null for a switch the form lacks, hence the check.
    for (QPushButton *button : switchButtons()) {
        if (button)
            button->installEventFilter(helper->switchObject());
    }
    helper->switchObject()->retranslate();

    setStyleSheet(QStringLiteral(".UIMainFrame{background-image: url(:/images/bg.png);}"));

    AppService *svc = service();
    // These connections are resolved by name at run time, so updateData() has to stay a slot with
    // exactly this signature. Whichever value changes, the whole status is refreshed.
    connect(svc, SIGNAL(incomingBPSChanged()), this, SLOT(updateData()));
    connect(svc, SIGNAL(outgoingBPSChanged()), this, SLOT(updateData()));
    connect(svc, SIGNAL(uptimeMinutesChanged()), this, SLOT(updateData()));
    connect(svc, SIGNAL(wifiNameChanged()), this, SLOT(updateData()));
    connect(svc, SIGNAL(wifiSecurityChanged()), this, SLOT(updateData()));

    loadSettings();
}

void UIMainFrame::onRetranslate()
{
    // The translated text needs a %1 for the version number.
    if (auto *version = findChild<QLabel *>(QStringLiteral("labelVersion")))
        version->setText(service()->text(120019).arg(service()->version()));
    DetailUiHelper::instance()->switchObject()->retranslate();
    update();
}

void UIMainFrame::onUnload()
{
    qDebug() << "UIMainFrame::onUnload";
}

void UIMainFrame::updateData()
{
    if (auto *status = findChild<QLabel *>(QStringLiteral("lab_data")))
        status->update();
    // The button that leads to the WiFi security page is offered only while the WiFi is open, and
    // disappears once setWifiSecurity(true) has been signalled.
    if (auto *resolve = findChild<QPushButton *>(QStringLiteral("buttonResolve")))
        resolve->setVisible(!service()->wifiSecurity());
}

void UIMainFrame::slot_butClicked()
{
    // sender() is null when the slot is called directly. The name is then empty, matches none of
    // the names below, and nothing happens.
    const auto *button = qobject_cast<QPushButton *>(sender());
    const QString name = button ? button->objectName() : QString();

    for (int i = 0; i < 3; ++i) {
        if (name == QLatin1String(kTabButtons[i])) {
            if (m_stackedWidget)
                m_stackedWidget->setCurrentIndex(i);
            return;
        }
    }

    if (name == QLatin1String("buttonExit")) {
        emit closeButtonClicked();
    } else if (name == QLatin1String("buttonQuestion")) {
        emit questionButtonClicked();
    } else if (name == QLatin1String("buttonYes")) {
        changePasswords();
    } else if (name == QLatin1String("buttonNo")) {
        clearPasswordEdits();
    } else if (name == QLatin1String("buttonNo3")) {
        // Drops unsaved switch changes by reading the stored settings again.
        loadSettings();
    } else if (name == QLatin1String("buttonYes3")) {
        saveSettings();
        // setChecked() does not emit clicked(), so checking the first tab would not change the
        // page. The page and the tab have to be set separately to stay in step.
        if (m_stackedWidget)
            m_stackedWidget->setCurrentIndex(0);
        if (auto *first = findChild<QPushButton *>(QString::fromLatin1(kTabButtons[0])))
            first->setChecked(true);
        update();
    } else if (name == QLatin1String("buttonResolve")) {
        service()->navigateTo(QStringLiteral("RouterWlanSecurity"),
                              QVariantMap{{QStringLiteral("popupMode"), QStringLiteral("1")}});
    } else if (name == QLatin1String("buttonInstallNew")) {
        service()->navigateTo(QStringLiteral("InstallConfirm"));
    } else if (name == QLatin1String("buttonGotoAdvance")) {
        openConsole(QString());
    } else if (name == QLatin1String("buttonAttachDevice")) {
        openConsole(QStringLiteral("/attached_devices.htm"));
    }
}

void UIMainFrame::changePasswords()
{
    QString edits[5];
    QWidget *page = m_stackedWidget ? m_stackedWidget->widget(1) : nullptr;
    for (int i = 0; i < 5; ++i) {
        const QLineEdit *edit =
            page ? page->findChild<QLineEdit *>(QString::fromLatin1(kPasswordEdits[i])) : nullptr;
        // A missing edit counts as an empty one, so it asks for no change.
        edits[i] = edit ? nullIfEmpty(edit->text()) : QString();
    }
    const QString &oldAdmin = edits[0];
    const QString &newAdmin = edits[1];
    const QString &newAdminAgain = edits[2];
    const QString &newWifi = edits[3];
    const QString &newWifiAgain = edits[4];

    AppService *svc = service();
    // Tested first because five empty edits would pass the comparison below, null being equal to
    // null, and a request without any change would go to the router.
    bool allEmpty = true;
    for (const QString &text : edits)
        allEmpty = allEmpty && text.isEmpty();
    if (allEmpty) {
        svc->showMessage(120031);
        return;
    }
    // A pair left empty compares equal and passes. A new password typed in just one of its two
    // edits does not: "abc" against an empty text ends here with message 120032.
    if (newWifi != newWifiAgain || newAdmin != newAdminAgain) {
        svc->showMessage(120032);
        return;
    }
    // An empty WiFi password means no change, so the format check must not reject a request that
    // concerns the administrator password alone.
    if (!newWifi.isEmpty() && !svc->isValidWifiPassword(newWifi)) {
        svc->showMessage(110503);
        return;
    }

    Bean *bean = svc->bean();
    if (!bean)
        return;
    // Set for each request, also to null. Otherwise an administrator-only change could make
    // slot_OpReturned() store the WiFi password of an earlier attempt.
    m_newWifiPassword = newWifi;
    // The argument order differs from the order of the edits: the new WiFi password comes first
    // and the old administrator password last.
    m_op = bean->changeRouterPassword(newWifi, QString(), newAdmin, oldAdmin);
    // The slot is passed by name, so renaming slot_OpReturned() means changing this text too; the
    // compiler will not notice.
    if (m_op)
        svc->waitFor(m_op, this, "slot_OpReturned");
}

void UIMainFrame::slot_OpReturned()
{
    qDebug() << "UIMainFrame::slot_OpReturned";
    // Taken into a local and cleared first, so the page no longer refers to a finished operation.
    // The QPointer reads null if the operation was destroyed meanwhile.
    AsyncOp *op = m_op;
    m_op = nullptr;
    if (!op)
        return;
    // Deletion waits for the event loop, so the status and values can still be read below.
    op->deleteLater();

    AppService *svc = service();
    // Secured only by a passphrase the router took; an administrator
    // password alone leaves an open WiFi open. A taken passphrase is kept
    // even when the PC could not follow it, or the next profile would be
    // written with the old one.
    const bool wifiTaken = !m_newWifiPassword.isEmpty()
        && (op->status() == StatusOk || op->value("wifiCommitted").toBool());
    if (wifiTaken) {
        svc->setWifiSecurity(true);
        svc->setWifiPassword(m_newWifiPassword);
    }
    // The message follows the status alone. With wifiCommitted set and StatusWrongAdminPassword,
    // the new passphrase is stored above and the user still sees 120034.
    switch (op->status()) {
    case StatusOk:
        svc->showMessage(120037);
        break;
    case StatusInvalidWifiPassword:
        svc->showMessage(120033);
        break;
    case StatusWrongAdminPassword:
        svc->showMessage(120034);
        break;
    default:
        svc->showMessage(110214);
        break;
    }
    // The edits are emptied after a failure as well, so the user types the passwords again.
    clearPasswordEdits();
}

void UIMainFrame::clearPasswordEdits()
{
    QWidget *page = m_stackedWidget ? m_stackedWidget->widget(1) : nullptr;
    if (!page)
        return;
    for (const char *name : kPasswordEdits) {
        if (auto *edit = page->findChild<QLineEdit *>(QString::fromLatin1(name)))
            edit->clear();
    }
}

// Returns one entry per name in kSwitches, with null for a missing widget. The nulls keep the
// index aligned with kSwitchSettings: without switch2 the list is switch1, null, switch3, and
// index 2 still means "AutoUpdate". Dropping them would store a switch under the wrong setting.
QList<QPushButton *> UIMainFrame::switchButtons() const
{
    QList<QPushButton *> out;
    QWidget *page = m_stackedWidget ? m_stackedWidget->widget(2) : nullptr;
    for (const char *name : kSwitches)
        out << (page ? page->findChild<QPushButton *>(QString::fromLatin1(name)) : nullptr);
    return out;
}

void UIMainFrame::loadSettings()
{
    const QList<QPushButton *> switches = switchButtons();
    for (int i = 0; i < switches.size(); ++i) {
        if (switches[i])
            switches[i]->setChecked(service()->config(QString::fromLatin1(kSwitchSettings[i])).toBool());
    }
}

void UIMainFrame::saveSettings()
{
    const QList<QPushButton *> switches = switchButtons();
    for (int i = 0; i < switches.size(); ++i) {
        // A missing switch leaves its stored setting as it was.
        if (switches[i])
            service()->setConfig(QString::fromLatin1(kSwitchSettings[i]), switches[i]->isChecked());
    }
}

void UIMainFrame::openConsole(const QString &path)
{
    // Without an application instance the host stays null and still goes through the URL check
    // below.
    const Plovane *app = Plovane::instance();
    const QString host =
        app ? readOnlySetting(app->settings(), SettingKeys::RouterHostName).toString() : QString();
    // A host setting that is not a plain host[:port] opens nothing.
    const QUrl url = hostSettingUrl(host, path);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}
