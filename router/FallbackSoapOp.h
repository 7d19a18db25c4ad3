#pragma once

#include "base/AsyncOp.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class SoapCoreImpl;

// One SOAP request tried port by port until an attempt gets a SOAP answer.
class FallbackSoapOp : public AsyncOp
{
    Q_OBJECT
    // The HTTP status of the last attempt; 0 when it got none.
    Q_PROPERTY(int httpStatus READ httpStatus)
public:
    FallbackSoapOp(SoapCoreImpl *core, const QString &ns, const QString &action,
                   const QStringList &names, const QStringList &values, const QList<int> &ports,
                   const QString &host);
    ~FallbackSoapOp() override;

    void tryNext();
    int httpStatus() const { return m_httpStatus; }

protected:
    void doAbort() override;

private slots:
    void onSoapFinished();

private:
    SoapCoreImpl *m_core;
    QString m_ns;
    QString m_action;
    QStringList m_argNames;
    QStringList m_argValues;
    QList<int> m_portsLeft;
    QPointer<AsyncOp> m_child;
    int m_currentPort;
    QString m_host;
    int m_httpStatus = 0;
};
