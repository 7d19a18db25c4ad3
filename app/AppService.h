/*
 * Lets page code reach settings, Wi-Fi state, navigation and waiting without including the
 * application's own header. A page reads values through the getters and connects to the change
 * signals to learn when to read them again. Navigation, language and quitting are slots, so a
 * widget's signal can be connected to them directly.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// Pointers to these types need no more than a declaration; a page that calls into one includes its
// header itself.
class AsyncOp;
class Bean;
class Plovane;
class SoapCore;
class System;
class TimeLimitedOp;

// The one object through which pages reach the application; every call
// forwards to the application object, every signal relays one of its own.
class AppService : public QObject
{
    Q_OBJECT
public:
    explicit AppService(QObject *app);
    ~AppService() override;

    void showMessage(int stringId);
    void waitFor(AsyncOp *op, QObject *receiver, const char *slot);
    QString text(int stringId) const;
    QString text(int stringId, QObject *widget) const;
    QVariant config(const QString &name) const;
    void setConfig(const QString &name, const QVariant &value);
    QString version() const;
    bool isValidWifiPassword(const QString &passphrase) const;
    QString wifiName() const;
    void resetWifiName();
    void generateWifiName();
    bool wifiSecurity() const;
    void setWifiSecurity(bool secured);
    QString wifiPassword() const;
    void setWifiPassword(const QString &passphrase);
    QString profileKey() const;
    void setProfileKey(const QString &key);
    int uptimeMinutes() const;
    double incomingBPS() const;
    double outgoingBPS() const;
    Bean *bean() const;
    System *system() const;
    SoapCore *soapCore() const;
    TimeLimitedOp *getDeviceInfo(int msec);
    bool waitModal(AsyncOp *op, int textId);
    bool waitModal(AsyncOp *op);

signals:
    void incomingBPSChanged();
    void outgoingBPSChanged();
    void uptimeMinutesChanged();
    void wifiNameChanged();
    void wifiSecurityChanged();

public slots:
    // Overloaded, so a connect by member pointer has to name the wanted signature.
    void navigateTo(QString pageName);
    void navigateTo(QString pageName, QVariantMap params);
    void setLanguage(QString lang);
    void closePage();
    void quit();
    void beginUserMode();

private:
    // Not owned, and not cleared when the application object goes away, so the service must not be
    // used after it.
    Plovane *m_app;
};
