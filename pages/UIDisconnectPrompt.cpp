#include "UIDisconnectPrompt.h"

#include "PageShared.h"

#include <AppService.h>
#include <AsyncOp.h>
#include <System.h>

#include <QMovie>

namespace {
const int kLostId = 110015;
const int kReconnectingId = 110016;
const int kUnreachableId = 110017;
} // namespace

void UIDisconnectPrompt::onLoad(const QVariantMap &params)
{
    Q_UNUSED(params);
    m_quitButton = findChild<QAbstractButton *>(QStringLiteral("quitButton"));
    m_reconnectButton = findChild<QAbstractButton *>(QStringLiteral("reconnectButton"));
    m_loadingLabel = findChild<QLabel *>(QStringLiteral("loadingLabel"));
    m_promptLabel = findChild<QLabel *>(QStringLiteral("promptLabel"));

    if (m_quitButton)
        connect(m_quitButton, &QAbstractButton::clicked, service(), &AppService::quit);
    if (m_reconnectButton)
        connect(m_reconnectButton, &QAbstractButton::clicked, this, &UIDisconnectPrompt::onReconnectButtonClicked);

    if (m_loadingLabel) {
        auto *movie = new QMovie(QStringLiteral(":/images/loading.gif"), "gif", m_loadingLabel);
        m_loadingLabel->setMovie(movie);
        m_loadingLabel->hide();
    }
    m_promptId = kLostId;
}

void UIDisconnectPrompt::onUnload()
{
    dropPendingOp(m_op);
}

void UIDisconnectPrompt::onRetranslate()
{
    if (!m_promptLabel)
        return;
    const QString text = service()->text(m_promptId);
    // The WiFi name comes from the router.
    if (m_promptId == kReconnectingId || m_promptId == kUnreachableId)
        setPromptWithName(m_promptLabel, text, service()->wifiName());
    else
        m_promptLabel->setText(text);
}

void UIDisconnectPrompt::onReconnectButtonClicked()
{
    if (m_op)
        return;
    System *system = service()->system();
    if (!system)
        return;
    m_op = system->connectWlanProfile(service()->wifiName(), false);
    if (!m_op)
        return;
    connect(m_op, &AsyncOp::finished, this, &UIDisconnectPrompt::onConnectFinished);

    if (m_quitButton)
        m_quitButton->hide();
    if (m_reconnectButton)
        m_reconnectButton->hide();
    if (m_loadingLabel) {
        m_loadingLabel->show();
        if (QMovie *movie = m_loadingLabel->movie())
            movie->start();
    }
    m_promptId = kReconnectingId;
    onRetranslate();
}

void UIDisconnectPrompt::onConnectFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op || op->status() == StatusOk)
        return; // the application closes the prompt once the router answers

    if (m_quitButton)
        m_quitButton->show();
    if (m_reconnectButton)
        m_reconnectButton->show();
    if (m_loadingLabel) {
        m_loadingLabel->hide();
        if (QMovie *movie = m_loadingLabel->movie())
            movie->stop();
    }
    m_promptId = kUnreachableId;
    onRetranslate();
}
