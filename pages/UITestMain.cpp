/*
 * Shows live speed, uptime and WiFi state and offers three test buttons. The service's change
 * signals drive the labels one by one, while a language change refreshes all four. The first
 * button starts a password change on the router and keeps it in m_op until its handler reports the
 * result; the other two only show a message or open the WiFi password form.
 */
#include "pages/UITestMain.h"

#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "base/RawText.h"
#include "router/Bean.h"
#include "app/Plovane.h"
#include "app/PlovaneSettings.h"

#include <QAbstractButton>
#include <QLabel>

void UITestMain::onLoad(const QVariantMap &)
{
    m_speedLabel = findChild<QLabel *>(QStringLiteral("speedLabel"));
    m_wifiNameLabel = findChild<QLabel *>(QStringLiteral("wifiNameLabel"));
    m_wifiSecurityLabel = findChild<QLabel *>(QStringLiteral("wifiSecurityLabel"));
    m_uptimeLabel = findChild<QLabel *>(QStringLiteral("uptimeLabel"));

    // The button's click is chained to the page's own signal, so no slot runs here in between.
    if (auto *close = findChild<QAbstractButton *>(QStringLiteral("closeButton")))
        connect(close, SIGNAL(clicked()), this, SIGNAL(closeButtonClicked()));
    if (auto *b = findChild<QAbstractButton *>(QStringLiteral("testButton1")))
        connect(b, SIGNAL(clicked()), this, SLOT(onTestButton1Clicked()));
    if (auto *b = findChild<QAbstractButton *>(QStringLiteral("testButton2")))
        connect(b, SIGNAL(clicked()), this, SLOT(onTestButton2Clicked()));
    if (auto *b = findChild<QAbstractButton *>(QStringLiteral("testButton3")))
        connect(b, SIGNAL(clicked()), this, SLOT(onTestButton3Clicked()));

    AppService *svc = service();
    connect(svc, SIGNAL(incomingBPSChanged()), this, SLOT(updateSpeed()));
    connect(svc, SIGNAL(outgoingBPSChanged()), this, SLOT(updateSpeed()));
    connect(svc, SIGNAL(uptimeMinutesChanged()), this, SLOT(updateTime()));
    connect(svc, SIGNAL(wifiNameChanged()), this, SLOT(updateName()));
    connect(svc, SIGNAL(wifiSecurityChanged()), this, SLOT(updateSecurity()));
}

void UITestMain::onRetranslate()
{
    // onLoad puts no text in the labels; they're filled here and by the change signals.
    updateSpeed();
    updateTime();
    updateName();
    updateSecurity();
}

void UITestMain::onUnload()
{
    dropPendingOp(m_op);
}

void UITestMain::updateSpeed()
{
    if (!m_speedLabel)
        return;
    AppService *svc = service();
    // Both rates are divided by 1024 and shown with two decimals, so 2048 reads 2.00.
    m_speedLabel->setText(svc->text(120030).arg(QString::number(svc->incomingBPS() / 1024, 'f', 2),
                                                QString::number(svc->outgoingBPS() / 1024, 'f', 2)));
}

void UITestMain::updateTime()
{
    if (!m_uptimeLabel)
        return;
    const int minutes = service()->uptimeMinutes();
    // The minutes are split into hours and the rest: 135 becomes 2 and 15.
    m_uptimeLabel->setText(
        service()->text(120028).arg(QString::number(minutes / 60), QString::number(minutes % 60)));
}

void UITestMain::updateName()
{
    if (!m_wifiNameLabel)
        return;
    // The name comes from the router: never read as markup.
    m_wifiNameLabel->setTextFormat(Qt::PlainText);
    m_wifiNameLabel->setText(RawText::display(service()->wifiName()));
}

void UITestMain::updateSecurity()
{
    if (m_wifiSecurityLabel)
        m_wifiSecurityLabel->setText(service()->text(service()->wifiSecurity() ? 110005 : 110006));
}

void UITestMain::onTestButton1Clicked()
{
    Bean *bean = service()->bean();
    const Plovane *app = Plovane::instance();
    // A pending operation blocks the button, so a second click can't replace it in m_op.
    if (!bean || !app || m_op)
        return;
    const QString passphrase =
        readOnlySetting(app->settings(), SettingKeys::TestWifiPassphrase).toString();
    const QString admin = readOnlySetting(app->settings(), SettingKeys::TestAdminPassword).toString();
    m_op = bean->changeRouterPassword(passphrase, passphrase, admin, admin);
    // The slot is given by name as text, so renaming it means changing this string as well.
    if (m_op)
        service()->waitFor(m_op, this, "onChangePasswordFinished");
}

void UITestMain::onChangePasswordFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    service()->showMessage(op->status() == 0 ? 130004 : 110214);
}

void UITestMain::onTestButton2Clicked()
{
    service()->showMessage(130004);
}

void UITestMain::onTestButton3Clicked()
{
    // The form compares popupMode with the string "1", so an integer would make its Back button go
    // to the setup guide instead of closing.
    service()->navigateTo(QStringLiteral("RouterWlanSecurity"),
                          QVariantMap{{QStringLiteral("popupMode"), QStringLiteral("1")}});
}
