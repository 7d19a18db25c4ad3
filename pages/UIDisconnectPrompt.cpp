#include "pages/UIDisconnectPrompt.h"

#include "pages/PageShared.h"

#include "app/AppService.h"
#include "base/AsyncOp.h"
#include "platform/System.h"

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

    // The application checks for the router on these notices. Queued, so
    // that its check has run (and closed this page, if the router answered)
    // before the page looks.
    if (System *system = service()->system()) {
        connect(system, &System::networkConnectionChanged, this, &UIDisconnectPrompt::onPresenceChecked,
                Qt::QueuedConnection);
        connect(system, &System::systemwakeup, this, &UIDisconnectPrompt::onPresenceChecked,
                Qt::QueuedConnection);
    }
}

void UIDisconnectPrompt::onUnload()
{
    m_loaded = false;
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
    m_profile = service()->wifiName();
    m_op = system->connectWlanProfile(m_profile, false);
    if (!m_op)
        return;
    m_connected = false;
    m_checkSeen = false;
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
    m_reconnecting = true;
    onRetranslate();
}

void UIDisconnectPrompt::onConnectFinished()
{
    AsyncOp *op = takeFinishedOp(m_op);
    if (!op)
        return;
    // Joined, but with another profile: not the router's network. A profile
    // that was already connected comes back without a name.
    const QVariant joined = op->value("profileName");
    if (op->status() == StatusOk && (!joined.isValid() || joined.toString() == m_profile)) {
        // The application closes the prompt once the router answers; a
        // check that already ran (or runs next) without an answer gives the
        // buttons back.
        m_connected = true;
        if (m_checkSeen)
            offerAgain();
        return;
    }
    offerAgain();
}

void UIDisconnectPrompt::onPresenceChecked()
{
    if (!m_loaded || !m_reconnecting)
        return;
    m_checkSeen = true;
    if (m_connected)
        offerAgain();
}

void UIDisconnectPrompt::offerAgain()
{
    m_reconnecting = false;
    m_connected = false;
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
