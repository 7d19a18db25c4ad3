/*
 * Declares the factory behind Bean, which creates and starts one operation per call and holds the
 * objects those operations work with. Bean reads the data members directly, so they are public.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class AsyncOp;
class Bean;
class SoapCore;
class System;

class BeanImpl : public QObject
{
    Q_OBJECT
public:
    BeanImpl(Bean *owner, const QString &instanceKey);
    ~BeanImpl() override;

    AsyncOp *discoverRouterSoap(int timeoutMs, const QString &wantedMac, int maxRetries,
                                int retryDelayMs);
    AsyncOp *reconnectRouter(int retryDelayMs, int maxRetries, const QString &wantedMac,
                             const QString &profileName, bool forceConnect);
    AsyncOp *checkInternet(const QString &host, int retryDelayMs, int maxRetries);
    AsyncOp *restartRouter();
    AsyncOp *changeRouterPassword(const QString &newWifiPassphrase, const QString &unused,
                                  const QString &newAdminPassword, const QString &oldAdminPassword);
    AsyncOp *changeRouterWanSettings(const QVariantMap &settings);
    AsyncOp *changeRouterWifiPassword(const QString &passphrase, const QString &ssid,
                                      bool beginSession, bool commit);
    AsyncOp *ensureSoap(int retryDelayMs, int maxRetries);

    /* Back pointer to the Bean that deletes this object; it is not owned. */
    Bean *m_owner;
    /* Created in the constructor and shared by the operations, so settings such as the wrap mode
       carry over from one operation to the next unless they are set again. */
    SoapCore *m_soapCore;
    /* Like m_soapCore, this outlives the container and must not be deleted by it. */
    System *m_system;
};
