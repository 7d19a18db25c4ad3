// The update publisher's side for the demo and the tests: makes a key pair
// at run time, signs installers, and writes the manifest line that names
// them. No private key is kept anywhere but in the file it is asked to
// write (mode 0600).
#include <standin/wintrust.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>

namespace {

// Offers five commands for keys, signatures and manifest lines, each a self-contained branch of
// main that reads its input whole, does one step and returns. Keys pass between runs as hex text:
// keygen writes the private key file that pubkey and sign read back, and verify takes the public
// key that keygen or pubkey prints. Exit codes are 0 for success, 1 for a failed operation or
// check, and 2 for a wrong command line.
void usage()
{
    std::fprintf(stderr,
                 "usage: zavmo-sign keygen PRIVATE_KEY_FILE     writes a new key, prints the public key (hex)\n"
                 "       zavmo-sign pubkey PRIVATE_KEY_FILE     prints the public key (hex)\n"
                 "       zavmo-sign sign PRIVATE_KEY_FILE IN OUT\n"
                 "       zavmo-sign verify PUBLIC_KEY_HEX FILE  exit 0 when trusted\n"
                 "       zavmo-sign manifest VERSION NAME FILE  prints the update.txt line for FILE\n");
}

bool readFile(const QString &path, QByteArray *out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.readAll();
    // readAll() gives an empty array for an empty file and for a failed read alike; the error
    // state tells them apart. On false, *out may already have been overwritten.
    return f.error() == QFileDevice::NoError;
}

bool writeFile(const QString &path, const QByteArray &bytes, bool secret)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Permissions are narrowed before the write, so that the key's bytes don't first land in a
    // file with wider ones.
    if (secret)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A short write
    // skips the commit, so an existing file at the path stays as it was.
    return f.write(bytes) == bytes.size() && f.commit();
}

bool readPrivateKey(const QString &path, QByteArray *key)
{
    QByteArray text;
    if (!readFile(path, &text))
        return false;
    *key = QByteArray::fromHex(text.trimmed());
    // The size check decides what counts as a key: 64 hex digits decode to 32 bytes and pass, 62
    // give 31 and are refused.
    return key->size() == standin::kEd25519KeySize;
}

int fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "zavmo-sign: %s %s\n", what, qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    const QString command = args.value(0);

    if (command == QLatin1String("keygen") && args.size() == 2) {
        QByteArray privateKey;
        QByteArray publicKey;
        if (!standin::generateSigningKey(&privateKey, &publicKey))
            return fail("cannot make a key", QString());
        // The public key is printed only after this succeeds, so a printed key has its private
        // half on disk.
        if (!writeFile(args.at(1), privateKey.toHex() + '\n', true))
            return fail("cannot write", args.at(1));
        out << publicKey.toHex() << '\n';
        return 0;
    }
    if (command == QLatin1String("pubkey") && args.size() == 2) {
        QByteArray privateKey;
        QByteArray publicKey;
        if (!readPrivateKey(args.at(1), &privateKey) || !standin::publicKeyOf(privateKey, &publicKey))
            return fail("no private key in", args.at(1));
        out << publicKey.toHex() << '\n';
        return 0;
    }
    if (command == QLatin1String("sign") && args.size() == 4) {
        QByteArray privateKey;
        QByteArray payload;
        if (!readPrivateKey(args.at(1), &privateKey))
            return fail("no private key in", args.at(1));
        if (!readFile(args.at(2), &payload))
            return fail("cannot read", args.at(2));
        const QByteArray signedBytes = standin::signPayload(payload, privateKey);
        // Empty can only mean failure: the signature block adds 116 bytes, so even an empty
        // payload would give 116.
        if (signedBytes.isEmpty())
            return fail("cannot sign", args.at(2));
        if (!writeFile(args.at(3), signedBytes, false))
            return fail("cannot write", args.at(3));
        return 0;
    }
    if (command == QLatin1String("verify") && args.size() == 3) {
        // Trust here rests on the key from the command line alone, not on the machine's store of
        // publishers.
        const standin::TrustedPublishers publishers({QByteArray::fromHex(args.at(1).toLatin1())});
        const LONG result = standin::verifyCodeSignatureFile(args.at(2), publishers);
        // The cast to unsigned keeps a negative result at eight digits: -1 prints as 0xffffffff,
        // and success as 0x00000000.
        out << "0x" << QString::number(quint32(result), 16).rightJustified(8, QLatin1Char('0')) << '\n';
        return result == LONG(ERROR_SUCCESS) ? 0 : 1;
    }
    if (command == QLatin1String("manifest") && args.size() == 4) {
        QByteArray bytes;
        if (!readFile(args.at(3), &bytes))
            return fail("cannot read", args.at(3));
        // The hash covers the file exactly as it is now. Signing appends a block and changes it,
        // so sign first and make the line from the signed file.
        out << args.at(1) << ',' << args.at(2) << ','
            << QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() << '\n';
        return 0;
    }
    usage();
    return 2;
}
