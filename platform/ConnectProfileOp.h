#pragma once

#include "platform/ThreadedAsyncOp.h"
#include "platform/WlanConnectWait.h"

#include <QString>

class SystemImpl;

// Connects the WLAN by a saved profile and reports the connection that
// results; a profile that is already connected is reported at once.
class ConnectProfileOp : public ThreadedAsyncOp
{
    Q_OBJECT
public:
    ConnectProfileOp(SystemImpl *owner, const QString &profileName, bool force);
    ~ConnectProfileOp() override;

    int runInThread(QVariantMap &result) override;

protected:
    void doAbort() override { m_wait.abort(); }

private:
    void onFinishedRecordProfile();

    SystemImpl *m_owner;
    QString m_profileName;
    bool m_force;
    WlanConnectWait m_wait;
};
