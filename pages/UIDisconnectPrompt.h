#pragma once

#include "app/AppPage.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

class AsyncOp;

// The lost-connection prompt: reconnect the PC's WLAN to the router, or quit.
class UIDisconnectPrompt : public AppPage
{
    Q_OBJECT
public:
    void onLoad(const QVariantMap &params) override;
    void onUnload() override;
    void onRetranslate() override;

private slots:
    void onReconnectButtonClicked();
    void onConnectFinished();
    void onPresenceChecked();

private:
    void offerAgain();

    QPointer<AsyncOp> m_op;
    QPointer<QAbstractButton> m_quitButton;
    QPointer<QAbstractButton> m_reconnectButton;
    QPointer<QLabel> m_loadingLabel;
    QPointer<QLabel> m_promptLabel;
    int m_promptId = 0;
    QString m_profile;         // the profile asked for
    bool m_loaded = true;      // until unloaded
    bool m_reconnecting = false; // buttons hidden, waiting
    bool m_connected = false;  // the connect succeeded
    bool m_checkSeen = false;  // a router check ran since the click
};
