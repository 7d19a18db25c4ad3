#pragma once

#include "platform/ThreadedAsyncOp.h"

#include <QString>

class SystemImpl;

// Lists the access points that broadcast one SSID ("ssidList").
class SearchSsidOp : public ThreadedAsyncOp
{
    Q_OBJECT
public:
    SearchSsidOp(SystemImpl *owner, const QString &ssid);
    ~SearchSsidOp() override;

    int runInThread(QVariantMap &result) override;

protected:
    void doAbort() override;

private:
    SystemImpl *m_owner;
    QString m_ssid;
};
