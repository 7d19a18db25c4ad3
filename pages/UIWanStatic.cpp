/*
 * Collects the five address fields of the form and hands them to the saving page as one parameter
 * map. Loading looks the edits up once and keeps guarded pointers to them; their text is read only
 * when Next is clicked, so the last state of the form counts.
 */
#include "pages/UIWanStatic.h"

#include "app/AppService.h"

#include <QAbstractButton>

namespace {
// A missing or deleted edit reads as an empty string, so the map carries its full set of keys even
// then.
QString textOf(const QPointer<QLineEdit> &edit)
{
    return edit ? edit->text() : QString();
}
} // namespace

void UIWanStatic::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UIWanStatic::onNextButtonClicked);
    m_ipEdit = findChild<QLineEdit *>(QStringLiteral("ipEdit"));
    m_maskEdit = findChild<QLineEdit *>(QStringLiteral("maskEdit"));
    m_gatewayEdit = findChild<QLineEdit *>(QStringLiteral("gatewayEdit"));
    m_dns1Edit = findChild<QLineEdit *>(QStringLiteral("dns1Edit"));
    m_dns2Edit = findChild<QLineEdit *>(QStringLiteral("dns2Edit"));
    // Queued: the focus only takes once the page is shown.
    if (m_ipEdit)
        QMetaObject::invokeMethod(m_ipEdit, "setFocus", Qt::QueuedConnection);
}

void UIWanStatic::onNextButtonClicked()
{
    // Passed on as typed; the router judges the addresses.
    QVariantMap settings;
    // The same key carries "dhcp" when the choice page goes to the saving page directly.
    settings.insert(QStringLiteral("ConnectionType"), QStringLiteral("static"));
    settings.insert(QStringLiteral("ExternalIPAddress"), textOf(m_ipEdit));
    settings.insert(QStringLiteral("SubnetMask"), textOf(m_maskEdit));
    settings.insert(QStringLiteral("DefaultGateway"), textOf(m_gatewayEdit));
    settings.insert(QStringLiteral("PrimaryDNS"), textOf(m_dns1Edit));
    settings.insert(QStringLiteral("SecondaryDNS"), textOf(m_dns2Edit));
    service()->navigateTo(QStringLiteral("WanSave"), settings);
}
