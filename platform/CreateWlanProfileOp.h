#pragma once

#include "platform/ThreadedAsyncOp.h"

#include <QString>

class SystemImpl;

// Writes the all-user WLAN profile named after an SSID: WPA2-PSK with AES
// when a passphrase is given, open otherwise.
class CreateWlanProfileOp : public ThreadedAsyncOp
{
    Q_OBJECT
public:
    CreateWlanProfileOp(SystemImpl *owner, const QString &ssid, const QString &passphrase);
    ~CreateWlanProfileOp() override;

    int runInThread(QVariantMap &result) override;

protected:
    void doAbort() override;

private:
    SystemImpl *m_owner;
    QString m_ssid;
    QString m_passphrase;
};
