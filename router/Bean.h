/*
 * Declares the container through which the rest of the program starts router operations. Each
 * operation method returns a started AsyncOp that reports its result later, while BeanImpl does
 * the work behind it.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class AsyncOp;
class BeanImpl;
class SoapCore;
class System;

// The service container: the platform facade, the SOAP client and the
// router operations.
class Bean : public QObject
{
    Q_OBJECT
public:
    explicit Bean(const QString &instanceKey, QObject *parent = nullptr);
    ~Bean() override;

    bool init();
    System *system() const;
    SoapCore *soapCore() const;
    BeanImpl *impl() const;

    // Here the retry count comes before the delay; reconnectRouter(), checkInternet() and
    // ensureSoap() take the delay first. All are plain ints, so swapped arguments compile without
    // complaint.
    AsyncOp *discoverRouterSoap(int timeoutMs, const QString &wantedMac, int maxRetries,
                                int retryDelayMs);
    AsyncOp *reconnectRouter(int retryDelayMs, int maxRetries, const QString &wantedMac,
                             const QString &profileName, bool forceConnect);
    AsyncOp *checkInternet(const QString &host, int retryDelayMs, int maxRetries);
    AsyncOp *restartRouter();
    // A null password means "leave this one alone", and the old administrator password is compared
    // only when a new one is given.
    AsyncOp *changeRouterPassword(const QString &newWifiPassphrase, const QString &unused,
                                  const QString &newAdminPassword, const QString &oldAdminPassword);
    AsyncOp *changeRouterWanSettings(const QVariantMap &settings);
    AsyncOp *changeRouterWifiPassword(const QString &passphrase, const QString &ssid,
                                      bool beginSession, bool commit);
    AsyncOp *ensureSoap(int retryDelayMs, int maxRetries);

private:
    BeanImpl *m_impl;
};
