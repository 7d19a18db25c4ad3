#pragma once

#include "platform/ThreadedAsyncOp.h"
#include "platform/WlanConnectWait.h"

#include <QVariantMap>

class SystemImpl;

// Joins one access point of an open network, given as an SsidEntry; reports
// the BSSID it is then connected to as 12 upper-case hexadecimal digits.
class ConnectSsidOp : public ThreadedAsyncOp
{
    Q_OBJECT
public:
    ConnectSsidOp(SystemImpl *owner, const QVariantMap &entry);
    ~ConnectSsidOp() override;

    int runInThread(QVariantMap &result) override;

protected:
    void doAbort() override { m_wait.abort(); }

private:
    SystemImpl *m_owner;
    QVariantMap m_entry;
    WlanConnectWait m_wait;
};
