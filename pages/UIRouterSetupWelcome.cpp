#include "pages/UIRouterSetupWelcome.h"

#include "app/AppService.h"

#include <QKeyEvent>

void UIRouterSetupWelcome::onLoad(const QVariantMap &params)
{
    if (auto *next = findChild<QAbstractButton *>(QStringLiteral("nextButton")))
        connect(next, &QAbstractButton::clicked, this, &UIRouterSetupWelcome::onNextButtonClicked);
    m_backButton = findChild<QAbstractButton *>(QStringLiteral("backButton"));
    if (m_backButton)
        connect(m_backButton, &QAbstractButton::clicked, this, &UIRouterSetupWelcome::onBackButtonClicked);

    // Entered at start-up there is nothing to go back to.
    if (params.value(QStringLiteral("mode")).toInt() != 0 && m_backButton)
        m_backButton->hide();
}

void UIRouterSetupWelcome::onNextButtonClicked()
{
    // The configured router is forgotten; the RouterMac write reaches the file.
    service()->setConfig(QStringLiteral("WlanProfileName"), QString());
    service()->setConfig(QStringLiteral("RouterMac"), QString());
    service()->navigateTo(QStringLiteral("RouterSetupDetect"));
}

void UIRouterSetupWelcome::onBackButtonClicked()
{
    service()->closePage();
}

void UIRouterSetupWelcome::keyPressEvent(QKeyEvent *event)
{
    // No key is passed on to the parents; Escape is Back where Back is offered.
    if (event->key() != Qt::Key_Escape)
        return;
    if (m_backButton && m_backButton->isVisibleTo(this))
        m_backButton->click();
    event->accept();
}
