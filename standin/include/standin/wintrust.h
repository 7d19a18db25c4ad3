// Code signatures of the simulated machine.
//
// A signed file is its payload followed by one signature block at its very
// end (kCodeSignatureBlockSize bytes):
//   "ZSIG" | version 1 | algorithm 1 (Ed25519) | 2 zero bytes
//   | signer's public key (32) | signature (64)
//   | payload length (8, little endian) | "ZSGE"
// The Ed25519 signature covers the payload, then the block's first 40 bytes
// (magic to public key), then the payload length. Anything else (no block,
// bytes after it, a length that does not match, an unknown version) is not a
// signature.
//
// Trust: a signature counts only when its signer is one of the publishers
// the caller accepts, handed in through WINTRUST_DATA::pPolicyCallbackData
// as a standin::TrustedPublishers. Without one nothing is trusted.
#pragma once

#include "standin/win32.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct WINTRUST_FILE_INFO {
    DWORD cbStruct;
    LPCWSTR pcwszFilePath;
    HANDLE hFile;
    const GUID *pgKnownSubject;
};

struct WINTRUST_DATA {
    DWORD cbStruct;
    LPVOID pPolicyCallbackData;
    LPVOID pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    WINTRUST_FILE_INFO *pFile;
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    LPWSTR pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
};

enum : DWORD {
    WTD_UI_ALL = 1,
    WTD_UI_NONE = 2,
    WTD_REVOKE_NONE = 0,
    WTD_REVOKE_WHOLECHAIN = 1,
    WTD_CHOICE_FILE = 1,
    WTD_STATEACTION_IGNORE = 0,
    WTD_STATEACTION_VERIFY = 1,
    WTD_STATEACTION_CLOSE = 2,
};

// Results of WinVerifyTrust (HRESULT values as LONG).
#define TRUST_E_PROVIDER_UNKNOWN (LONG(0x800B0001))
#define TRUST_E_ACTION_UNKNOWN (LONG(0x800B0002))
#define TRUST_E_SUBJECT_FORM_UNKNOWN (LONG(0x800B0003))
#define TRUST_E_SUBJECT_NOT_TRUSTED (LONG(0x800B0004))
#define TRUST_E_NOSIGNATURE (LONG(0x800B0100))
#define CERT_E_UNTRUSTEDROOT (LONG(0x800B0109))
#define TRUST_E_BAD_DIGEST (LONG(0x80096010))

// The generic verification action {00AAC56B-CD44-11d0-8CC2-00C04FC295EE}.
extern const GUID WINTRUST_ACTION_GENERIC_VERIFY_V2;

extern "C" {
// ERROR_SUCCESS (0) when the file carries a valid signature of an accepted
// publisher; otherwise one of the codes above. Never trusts on doubt.
LONG WINAPI WinVerifyTrust(HWND hwnd, GUID *actionId, LPVOID data);
}

namespace standin {

constexpr int kCodeSignatureBlockSize = 116;
constexpr int kEd25519KeySize = 32;
constexpr int kEd25519SignatureSize = 64;

// The publishers whose signatures a caller accepts: raw 32-byte Ed25519
// public keys. Keys of any other size are dropped.
class TrustedPublishers
{
public:
    explicit TrustedPublishers(const QList<QByteArray> &publicKeys);
    bool accepts(const QByteArray &publicKey) const;
    bool isEmpty() const { return m_keys.isEmpty(); }

private:
    QList<QByteArray> m_keys;
};

// The check behind WinVerifyTrust, on bytes and on a file.
LONG verifyCodeSignature(const QByteArray &signedBytes, const TrustedPublishers &publishers);
LONG verifyCodeSignatureFile(const QString &hostPath, const TrustedPublishers &publishers);

// Signing, for the tools that play the publisher. A key pair is a raw 32-byte
// private key (seed) and its 32-byte public key.
bool generateSigningKey(QByteArray *privateKey, QByteArray *publicKey);
bool publicKeyOf(const QByteArray &privateKey, QByteArray *publicKey);
// The payload with its signature block appended; empty on failure.
QByteArray signPayload(const QByteArray &payload, const QByteArray &privateKey);

} // namespace standin
