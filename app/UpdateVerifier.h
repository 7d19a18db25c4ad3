#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Whether a saved installer carries the signature of a publisher this
// program accepts. The accepted keys are compiled in; nothing read from the
// settings or the network adds one. Tests construct one with a key they made.
class UpdateVerifier
{
public:
    // The publishers built into the program.
    UpdateVerifier();
    // Raw 32-byte Ed25519 public keys.
    explicit UpdateVerifier(const QList<QByteArray> &publisherKeys);

    // The platform's trust check on the file: 0 when the signature verifies
    // and its signer is accepted, else the platform's code.
    long verifyFile(const QString &path) const;

    static QList<QByteArray> builtInPublisherKeys();

private:
    QList<QByteArray> m_keys;
};
