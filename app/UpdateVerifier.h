#pragma once

#include <QString>

// Whether a saved installer carries the signature of a publisher the PC
// trusts. Which publishers those are is the installation's business (the
// machine's trust store); nothing the program reads from its settings or
// the network adds one.
namespace UpdateVerifier {
// The platform's trust check on the file: 0 when the signature verifies and
// its signer is trusted, else the platform's code.
long verifyFile(const QString &path);
} // namespace UpdateVerifier
