#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

class QSettings;

// Keys of the settings file; all of them lie in the group "Config".
namespace SettingKeys {
// The seven user settings, in the order they are written and read.
inline constexpr char MinimizeOnClose[] = "Config/MinimizeOnClose";
inline constexpr char WlanProfileName[] = "Config/WlanProfileName";
inline constexpr char RouterMac[] = "Config/RouterMac";
inline constexpr char AutoStart[] = "Config/AutoStart";
inline constexpr char AutoUpdate[] = "Config/AutoUpdate";
inline constexpr char EnablePopup[] = "Config/EnablePopup";
inline constexpr char WifiPassword[] = "Config/WifiPassword";

// Settings that are only read; their built-in values are in builtInSetting().
inline constexpr char DevelMode[] = "Config/DevelMode";
inline constexpr char MainPageName[] = "Config/MainPageName";
inline constexpr char MainWindowFrame[] = "Config/MainWindowFrame";
inline constexpr char BypassNetworkChange[] = "Config/BypassNetworkChange";
inline constexpr char SoapSessionId[] = "Config/SoapSessionId";
inline constexpr char UpdateHost[] = "Config/UpdateHost";         // host or host:port
inline constexpr char RouterHostName[] = "Config/RouterHostName"; // host or host:port
inline constexpr char InternetCheckHost[] = "Config/InternetCheckHost"; // host or host:port
inline constexpr char TestWifiPassphrase[] = "Config/TestWifiPassphrase";
inline constexpr char TestAdminPassword[] = "Config/TestAdminPassword";
} // namespace SettingKeys

// The built-in value of a read-only setting; invalid for any other key.
QVariant builtInSetting(const char *key);
// A read-only setting as the file gives it, else its built-in value.
QVariant readOnlySetting(const QSettings *settings, const char *key);
// "http://HOST" + path for a host setting (host or host:port); invalid when
// the setting is no plain host, so that it cannot carry a login or a path.
QUrl hostSettingUrl(const QString &hostSetting, const QString &path);

// The earlier reversible scramble of the stored WiFi passphrase (no key);
// still read so that old settings files keep their passphrase.
QString scramblePassword(const QString &text, bool encode);

// The stored form of the WiFi passphrase: sealed by the machine's data
// protection, as Base64. Empty stays empty. False when sealing failed.
bool protectPassphrase(const QString &passphrase, QString *stored);
// The passphrase of a stored value: a sealed one, else the scrambled form.
QString passphraseFromStored(const QString &stored);
