/*
 * Builds one button per entry of the list parameter, labelled with the entry's MAC, and passes the
 * chosen entry on to the detection page. A button carries only its index; the click looks the
 * entry up again in the page's parameters, so both steps rely on the same list in the same order.
 */
#include "pages/UIWlanMultipleRouterSelect.h"

#include "app/AppService.h"

#include <QPushButton>

namespace {
const QString kSsidList = QStringLiteral("ssidList");

// The cast to quint8 stops sign extension: a byte 0xFF prints as FF, not FFFFFFFF.
QString macText(const QByteArray &mac)
{
    // A short value reads as zero bytes rather than past its end.
    auto at = [&mac](int i) { return uint(quint8(mac.size() > i ? mac.at(i) : 0)); };
    return QString::asprintf("%02X:%02X:%02X:%02X:%02X:%02X", at(0), at(1), at(2), at(3), at(4), at(5));
}
} // namespace

void UIWlanMultipleRouterSelect::onLoad(const QVariantMap &params)
{
    const QVariantList list = params.value(kSsidList).toList();
    for (int i = 0; i < list.size(); ++i) {
        const QByteArray mac = list.at(i).toMap().value(QStringLiteral("mac")).toByteArray();
        auto *button = new QPushButton(macText(mac), this);
        button->setProperty("UIClass", QStringLiteral("wbutton"));
        // Rows are 40 pixels apart: buttons 0, 1 and 2 sit at y 130, 170 and 210.
        button->setGeometry(80, 130 + 40 * i, 160, 32);
        button->setProperty("index", i);
        connect(button, &QPushButton::clicked, this, &UIWlanMultipleRouterSelect::onNextButtonClicked);
    }
}

void UIWlanMultipleRouterSelect::onNextButtonClicked()
{
    const QObject *button = sender();
    if (!button)
        return;
    const int i = button->property("index").toInt();
    // An index outside the list gives an invalid variant here, where at() would assert.
    const QVariant entry = params().value(kSsidList).toList().value(i);
    service()->navigateTo(QStringLiteral("RouterSetupDetect"),
                          {{QStringLiteral("action"), QStringLiteral("connectSsid")},
                           {QStringLiteral("connectSsid"), entry}});
}
