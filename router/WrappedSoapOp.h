#pragma once

#include "base/AsyncOp.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class SoapCoreImpl;

// One SOAP request inside a configuration session of its own.
class WrappedSoapOp : public AsyncOp
{
    Q_OBJECT
public:
    WrappedSoapOp(SoapCoreImpl *core, const QString &ns, const QString &action,
                  const QStringList &names, const QStringList &values, const QString &host);
    ~WrappedSoapOp() override;

    void start();

protected:
    void doAbort() override;

private slots:
    void onSoap1Finished();
    void onSoap2Finished();
    void onSoap3Finished();

private:
    // Takes the finished step out of m_child, leaving it readable until the
    // event loop deletes it.
    AsyncOp *releaseChild();
    void launch(const QString &ns, const QString &action, const QStringList &names,
                const QStringList &values, void (WrappedSoapOp::*slot)());
    // A failed step finishes this request with its status; with refusedStatus
    // other than StatusOk, so does a non-zero ResponseCode. True when it did.
    bool failed(const AsyncOp *step, int refusedStatus);

    SoapCoreImpl *m_core;
    QString m_ns;
    QString m_action;
    QStringList m_argNames;
    QStringList m_argValues;
    QPointer<AsyncOp> m_child;
    QString m_host;
};
