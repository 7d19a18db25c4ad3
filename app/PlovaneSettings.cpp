// The settings store and the WiFi state that pages set and the main frame shows.
#include "app/Plovane.h"
#include "app/PlovaneSettings.h"

#include "app/AppLog.h"
#include "app/WindowsPaths.h"

#include "base/RawText.h"

#include <windows.h>
#include <wincrypt.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSettings>
#include <QThread>

#include <cstring>

namespace {

// Any fixed byte will do; both directions must use the same.
constexpr unsigned char kScrambleStart = 0xA7;

// A router's text (WiFi name, MAC) may hold bytes that are not UTF-8
// (RawText escapes), which the INI text form turns into U+FFFD: such a text
// is stored as its exact bytes; every other text stays plain, as files hold
// it.
QVariant storedText(const QString &text)
{
    return RawText::hasRawBytes(text) ? QVariant(RawText::encode(text)) : QVariant(text);
}

QString textFromStored(const QVariant &value)
{
    return value.typeId() == QMetaType::QByteArray ? RawText::decode(value.toByteArray()) : value.toString();
}

struct BuiltIn
{
    const char *key;
    QVariant value;
};

const QList<BuiltIn> &builtIns()
{
    static const QList<BuiltIn> table = {
        {SettingKeys::DevelMode, false},
        {SettingKeys::MainPageName, QStringLiteral("MainFrame")},
        {SettingKeys::MainWindowFrame, false},
        {SettingKeys::BypassNetworkChange, false},
        {SettingKeys::SoapSessionId, QStringLiteral("5C1F7B30E2D94A6BM48")},
        // Names of the product's own; an installation or a test points them
        // elsewhere (host or host:port).
        {SettingKeys::UpdateHost, QStringLiteral("update.tamrix.example")},
        {SettingKeys::RouterHostName, QStringLiteral("tamrixrouter.home.arpa")},
        {SettingKeys::InternetCheckHost, QStringLiteral("check.tamrix.example")},
        {SettingKeys::TestWifiPassphrase, QStringLiteral("plumcorridor")},
        {SettingKeys::TestAdminPassword, QStringLiteral("mavrouk38z")},
    };
    return table;
}

// The seven user settings by the names pages use, in file order.
const QStringList &userKeys()
{
    static const QStringList keys = {
        QString::fromLatin1(SettingKeys::MinimizeOnClose), QString::fromLatin1(SettingKeys::WlanProfileName),
        QString::fromLatin1(SettingKeys::RouterMac),       QString::fromLatin1(SettingKeys::AutoStart),
        QString::fromLatin1(SettingKeys::AutoUpdate),      QString::fromLatin1(SettingKeys::EnablePopup),
        QString::fromLatin1(SettingKeys::WifiPassword),
    };
    return keys;
}

bool sameName(const QString &name, const char *pageName)
{
    return name.compare(QLatin1String(pageName), Qt::CaseInsensitive) == 0;
}

} // namespace

QVariant builtInSetting(const char *key)
{
    for (const BuiltIn &b : builtIns())
        if (key && std::strcmp(b.key, key) == 0)
            return b.value;
    return QVariant();
}

QVariant readOnlySetting(const QSettings *settings, const char *key)
{
    const QVariant fallback = builtInSetting(key);
    if (!settings)
        return fallback;
    return settings->value(QString::fromLatin1(key), fallback);
}

QUrl hostSettingUrl(const QString &hostSetting, const QString &path)
{
    // Only a name or address and a port: no user part (not even an empty
    // one), path, query, escapes or white space for the parser to mend.
    for (const QChar c : hostSetting) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                             || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                             || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
                             || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char('[')
                             || c == QLatin1Char(']');
        if (!allowed)
            return QUrl();
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setAuthority(hostSetting, QUrl::StrictMode);
    url.setPath(path, QUrl::DecodedMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return QUrl();
    return url;
}

QString scramblePassword(const QString &text, bool encode)
{
    if (text.isEmpty())
        return QString();
    if (encode) {
        QByteArray bytes = text.toUtf8();
        unsigned char prev = kScrambleStart;
        for (char &c : bytes) {
            const auto out = static_cast<unsigned char>(~(prev ^ static_cast<unsigned char>(c)));
            c = char(out);
            prev = out;
        }
        return QString::fromLatin1(bytes.toBase64());
    }
    QByteArray bytes = QByteArray::fromBase64(text.toUtf8());
    // From the end, so that each byte's predecessor is still in scrambled form.
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        const unsigned char s = i > 0 ? static_cast<unsigned char>(bytes.at(i - 1)) : kScrambleStart;
        bytes[i] = char(static_cast<unsigned char>(~(s ^ static_cast<unsigned char>(bytes.at(i)))));
    }
    return QString::fromUtf8(bytes);
}

bool protectPassphrase(const QString &passphrase, QString *stored)
{
    if (passphrase.isEmpty()) {
        *stored = QString();
        return true;
    }
    QByteArray plain = passphrase.toUtf8();
    DATA_BLOB in = {DWORD(plain.size()), reinterpret_cast<BYTE *>(plain.data())};
    DATA_BLOB out = {0, nullptr};
    // Machine scope: the file is shared by every user of the PC.
    const BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out);
    plain.fill('\0');
    if (!ok)
        return false;
    *stored = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(out.pbData), int(out.cbData)).toBase64());
    LocalFree(out.pbData);
    return true;
}

QString passphraseFromStored(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    QByteArray sealed = QByteArray::fromBase64(stored.toUtf8());
    DATA_BLOB in = {DWORD(sealed.size()), reinterpret_cast<BYTE *>(sealed.data())};
    DATA_BLOB out = {0, nullptr};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        const QString passphrase =
            QString::fromUtf8(reinterpret_cast<const char *>(out.pbData), int(out.cbData));
        std::memset(out.pbData, 0, out.cbData);
        LocalFree(out.pbData);
        return passphrase;
    }
    return scramblePassword(stored, false);
}

QString Plovane::settingsFilePath()
{
    // On the drive of the temporary folder, whatever the Windows version.
    return QDir::cleanPath(WindowsPaths::volumeRoot(WindowsPaths::tempFolder())
                           + QStringLiteral("Users/Public/TamrixConfig.ini"));
}

QRandomGenerator &Plovane::randomGenerator()
{
    static QRandomGenerator generator;
    return generator;
}

namespace {

// status() keeps an object's first error for good, so it cannot tell how a
// later write went. A fresh object on the same file shares the changes not
// written yet and tries them again: its status is that of this write.
bool settingsWritten(const QSettings &settings)
{
    QSettings check(settings.fileName(), settings.format());
    check.sync();
    return check.status() != QSettings::AccessError;
}

// A writer killed between creating the file's lock (or the lock that guards
// the removal of a stale one) and writing its owner into it leaves an empty
// lock, which Qt takes for stale only 30 s after it was made: until then
// every write would wait on the GUI thread. Its owner writes it at once
// after creating it, so a lock still empty a second after it was made has
// none.
void removeOwnerlessLocks(const QString &settingsPath)
{
    constexpr qint64 kOwnerWritesWithinMs = 1000;
    for (const QString &suffix : {QStringLiteral(".lock"), QStringLiteral(".lock.rmlock")}) {
        QFileInfo lock(settingsPath + suffix);
        if (!lock.exists() || lock.size() != 0)
            continue;
        const qint64 age = qAbs(lock.lastModified().msecsTo(QDateTime::currentDateTime()));
        if (age < kOwnerWritesWithinMs)
            QThread::msleep(unsigned(kOwnerWritesWithinMs - age));
        lock.refresh();
        if (lock.exists() && lock.size() == 0)
            QFile::remove(lock.filePath());
    }
}

} // namespace

void Plovane::syncSettings(bool save)
{
    if (!m_settings)
        return;
    const QStringList &k = userKeys();
    if (save) {
        m_settings->setValue(k.at(0), m_minimizeOnClose);
        m_settings->setValue(k.at(1), storedText(m_wlanProfileName));
        m_settings->setValue(k.at(2), storedText(m_routerMac));
        m_settings->setValue(k.at(3), m_autoStart);
        m_settings->setValue(k.at(4), m_autoUpdate);
        m_settings->setValue(k.at(5), m_enablePopup);
        QString stored;
        if (protectPassphrase(m_wifiPassword, &stored))
            m_settings->setValue(k.at(6), stored);
        else // never in clear: the file keeps what it had
            appLog().warning(QStringLiteral("CryptProtectData failed! [err=%1]").arg(GetLastError()));
        removeOwnerlessLocks(m_settings->fileName());
        m_settings->sync();
        if (!settingsWritten(*m_settings))
            appLog().warning(QStringLiteral("settings not written to %1; the next write tries again")
                                 .arg(QDir::toNativeSeparators(m_settings->fileName())));
        return;
    }
    m_minimizeOnClose = m_settings->value(k.at(0), true).toBool();
    m_wlanProfileName = textFromStored(m_settings->value(k.at(1), QString()));
    m_routerMac = textFromStored(m_settings->value(k.at(2), QString()));
    m_autoStart = m_settings->value(k.at(3), false).toBool();
    m_autoUpdate = m_settings->value(k.at(4), true).toBool();
    m_enablePopup = m_settings->value(k.at(5), false).toBool();
    m_wifiPassword = passphraseFromStored(m_settings->value(k.at(6), QString()).toString());
}

QVariant Plovane::config(const QString &name) const
{
    if (sameName(name, "WlanProfileName"))
        return m_wlanProfileName;
    if (sameName(name, "RouterMac"))
        return m_routerMac;
    if (sameName(name, "MinimizeOnClose"))
        return m_minimizeOnClose;
    if (sameName(name, "AutoStart"))
        return m_autoStart;
    if (sameName(name, "AutoUpdate"))
        return m_autoUpdate;
    if (sameName(name, "EnablePopup"))
        return m_enablePopup;
    return QVariant();
}

void Plovane::setConfig(const QString &name, const QVariant &value)
{
    if (sameName(name, "WlanProfileName")) {
        m_wlanProfileName = value.toString(); // reaches the file with the next write
    } else if (sameName(name, "RouterMac")) {
        m_routerMac = value.toString();
        syncSettings(true);
    } else if (sameName(name, "MinimizeOnClose")) {
        m_minimizeOnClose = value.toBool();
        syncSettings(true);
    } else if (sameName(name, "AutoStart")) {
        m_autoStart = value.toBool();
        syncSettings(true);
    } else if (sameName(name, "AutoUpdate")) {
        const bool old = m_autoUpdate;
        m_autoUpdate = value.toBool();
        syncSettings(true);
        if (m_autoUpdate == old)
            return;
        if (m_autoUpdate) {
            m_updateTimer.start();
            checkForUpdate();
        } else {
            m_updateTimer.stop();
        }
    } else if (sameName(name, "EnablePopup")) {
        m_enablePopup = value.toBool();
        syncSettings(true);
    }
}

bool Plovane::isValidWifiPassword(const QString &text) const
{
    static const QString hexDigits = QStringLiteral("0123456789ABCDEFabcdef");
    const qsizetype length = text.length();
    if (length >= 8 && length <= 63)
        return true;
    if (length != 64)
        return false;
    for (const QChar c : text)
        if (!hexDigits.contains(c))
            return false;
    return true;
}

void Plovane::setWifiName(const QString &name)
{
    if (m_wifiName == name)
        return;
    m_wifiName = name;
    emit wifiNameChanged();
}

void Plovane::resetWifiName()
{
    setWifiName(m_wlanProfileName);
}

void Plovane::generateWifiName()
{
    const int n = int(randomGenerator().generate() % 9999u);
    setWifiName(QStringLiteral("tamrix%1").arg(n, 4, 10, QLatin1Char('0')));
}

void Plovane::setWifiSecurity(bool secured)
{
    if (m_wifiSecurity == secured)
        return;
    m_wifiSecurity = secured;
    emit wifiSecurityChanged();
}

void Plovane::setProfileKey(const QString &key)
{
    m_profileKey = key;
}

void Plovane::setWifiPassword(const QString &passphrase)
{
    m_wifiPassword = passphrase.isNull() ? QStringLiteral("") : passphrase;
}
