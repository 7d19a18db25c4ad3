// The stand-in's side of code signatures: the signature format, the
// machine's store of trusted publishers, and signing for the tools that play
// the publisher.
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
// Trust: WinVerifyTrust accepts a signature only when its signer is in the
// machine's store of trusted publishers (the world's "trust.publishers"),
// which whoever installs the program sets up. An empty store trusts nothing.
#pragma once

#include <softpub.h>
#include <wintrust.h>

#include <QByteArray>
#include <QList>
#include <QString>

namespace standin {

constexpr int kCodeSignatureBlockSize = 116;
constexpr int kEd25519KeySize = 32;
constexpr int kEd25519SignatureSize = 64;

// A set of publishers: raw 32-byte Ed25519 public keys. Keys of any other
// size are dropped.
class TrustedPublishers
{
public:
    explicit TrustedPublishers(const QList<QByteArray> &publicKeys);
    bool accepts(const QByteArray &publicKey) const;
    bool isEmpty() const { return m_keys.isEmpty(); }
    QList<QByteArray> keys() const { return m_keys; }

private:
    QList<QByteArray> m_keys;
};

// The machine's store of trusted publishers, as WinVerifyTrust reads it.
TrustedPublishers machineTrustedPublishers();
// Replaces the store (an empty list empties it); false when the world
// cannot be written.
bool setMachineTrustedPublishers(const QList<QByteArray> &publicKeys);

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
