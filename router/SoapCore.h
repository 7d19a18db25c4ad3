#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class AsyncOp;
class SoapCoreImpl;

// Client of the router's SOAP management service.
class SoapCore : public QObject
{
    Q_OBJECT
public:
    explicit SoapCore(QObject *parent = nullptr);
    ~SoapCore() override;

    SoapCoreImpl *impl() const;
    QString sessionId() const;
    void setSessionId(const QString &id);
    QString host() const;
    void setHost(const QString &host);
    void setWrapMode(bool on, const QString &newStatus);

    // The router's own host name, used whenever no target host is set. It is
    // a setting of the application, which hands it over at start-up; the
    // router layer cannot read the settings itself.
    static void setDefaultHostName(const QString &name);
    static QString defaultHostName();

public slots:
    AsyncOp *invoke(QString ns, QString action);
    AsyncOp *invoke(QString ns, QString action, QString name, QString value);
    AsyncOp *invoke(QString ns, QString action, QStringList nameList, QStringList valueList);

private:
    SoapCoreImpl *m_impl;
};
