// Code signatures: Ed25519 over the payload and the block's fixed fields,
// checked against the machine's store of trusted publishers. Every doubt
// fails.
#include "standin/machine.h"
#include "standin/wintrust.h"
#include "standin/src/libcrypto.h"
#include "standin/src/wide.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextStream>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace crypto = standin::crypto;

namespace {

// The signature block sits at the very end of a signed file. With a 32-byte key and a 64-byte
// signature the offsets come to: header 0, key 8, signature 40, payload length 104, end magic 112,
// which makes 116 bytes in total. Signing and checking both use these constants, so moving a field
// makes blocks that are already written unreadable.
constexpr char kMagic[4] = {'Z', 'S', 'I', 'G'};
constexpr char kEndMagic[4] = {'Z', 'S', 'G', 'E'};
constexpr unsigned char kVersion = 1;
constexpr unsigned char kAlgorithmEd25519 = 1;
constexpr int kHeaderSize = 8; // magic, version, algorithm, reserved
constexpr int kKeyOffset = kHeaderSize;
constexpr int kSignatureOffset = kKeyOffset + standin::kEd25519KeySize;
constexpr int kLengthOffset = kSignatureOffset + standin::kEd25519SignatureSize;
constexpr int kEndOffset = kLengthOffset + 8;
static_assert(kEndOffset + 4 == standin::kCodeSignatureBlockSize, "block layout");
// Larger files are not read into memory for checking; they do not verify.
constexpr qint64 kMaxSignedFileSize = qint64(1) << 30;

// Owning pointers with these deleters let the many early returns below release their OpenSSL
// objects without any cleanup code.
struct PkeyDeleter {
    void operator()(EVP_PKEY *k) const { crypto::EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *c) const { crypto::EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

const GUID kGenericVerifyV2 = WINTRUST_ACTION_GENERIC_VERIFY_V2;

bool sameGuid(const GUID &a, const GUID &b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3
           && std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

// What the signature covers: payload, fixed fields, payload length.
QByteArray signedMessage(const char *payload, qint64 payloadSize, const char *block)
{
    // The first 40 bytes of the block are the header and the signer's key, so neither can be
    // swapped without breaking the signature. The signature bytes are skipped because they can't
    // cover themselves. That is why signing, where they are still zero, and checking, where they
    // are filled in, build the same message.
    QByteArray message;
    message.reserve(int(payloadSize) + kSignatureOffset + 8);
    message.append(payload, int(payloadSize));
    message.append(block, kSignatureOffset);
    message.append(block + kLengthOffset, 8);
    return message;
}

const QString kStorePath = QStringLiteral("trust.publishers");

LONG journalled(const QString &file, LONG result)
{
    // The result passes through quint32 so that a negative LONG is recorded as its unsigned code:
    // -1 becomes 4294967295. A double holds every 32-bit value exactly.
    standin::journal(QStringLiteral("trust.verify"),
                     QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("result"), double(quint32(result))}});
    return result;
}

} // namespace

namespace standin {

TrustedPublishers::TrustedPublishers(const QList<QByteArray> &publicKeys)
{
    // Keys of the wrong size are dropped silently, so a list made only of such keys gives an empty
    // store.
    for (const QByteArray &key : publicKeys)
        if (key.size() == kEd25519KeySize)
            m_keys.append(key);
}

bool TrustedPublishers::accepts(const QByteArray &publicKey) const
{
    return publicKey.size() == kEd25519KeySize && m_keys.contains(publicKey);
}

TrustedPublishers machineTrustedPublishers()
{
    QList<QByteArray> keys;
    for (const QJsonValue &v : World::get(kStorePath).toArray()) {
        const QString hex = v.toString();
        // Anything but 64 hexadecimal digits names no key.
        const QByteArray key = QByteArray::fromHex(hex.toLatin1());
        // QByteArray::fromHex skips characters that aren't hexadecimal instead of failing, so the
        // decoded key is encoded again and compared with the text. Two stray letters followed by
        // 62 digits decode to 31 bytes, and their 62 digits don't match the 64 characters read.
        // Upper-case digits are accepted because both sides are compared in lower case.
        if (hex.size() == 2 * kEd25519KeySize && key.toHex() == hex.toLower().toLatin1())
            keys.append(key);
    }
    return TrustedPublishers(keys);
}

bool setMachineTrustedPublishers(const QList<QByteArray> &publicKeys)
{
    QJsonArray store;
    // Passing the list through TrustedPublishers filters out keys of the wrong size before they
    // are stored. The whole stored list is replaced, so an empty argument empties the store.
    for (const QByteArray &key : TrustedPublishers(publicKeys).keys())
        store.append(QString::fromLatin1(key.toHex()));
    return World::set(kStorePath, store);
}

// The checks run from cheap to costly, and the result tells how far they got: no well-formed block
// gives TRUST_E_NOSIGNATURE, a signer that isn't listed gives CERT_E_UNTRUSTEDROOT, and a failed
// cryptographic check gives TRUST_E_BAD_DIGEST.
LONG verifyCodeSignature(const QByteArray &bytes, const TrustedPublishers &publishers)
{
    const qint64 size = bytes.size();
    if (size < kCodeSignatureBlockSize)
        return TRUST_E_NOSIGNATURE;
    const char *block = bytes.constData() + (size - kCodeSignatureBlockSize);
    const qint64 payloadSize = size - kCodeSignatureBlockSize;
    if (std::memcmp(block + kEndOffset, kEndMagic, 4) != 0 || std::memcmp(block, kMagic, 4) != 0)
        return TRUST_E_NOSIGNATURE;
    if (uchar(block[4]) != kVersion || uchar(block[5]) != kAlgorithmEd25519 || block[6] != 0 || block[7] != 0)
        return TRUST_E_NOSIGNATURE;
    // The stored length ties the block to the bytes in front of it. A 100-byte payload makes a
    // 216-byte file; with one byte inserted before the block, payloadSize becomes 101 and no
    // longer equals the stored 100.
    const quint64 announced = qFromLittleEndian<quint64>(block + kLengthOffset);
    if (announced != quint64(payloadSize))
        return TRUST_E_NOSIGNATURE;

    // The key is read from the file itself and so proves nothing until it is found among the
    // publishers. This must come before the signature check, since anyone can sign with a key of
    // their own.
    const QByteArray signer(block + kKeyOffset, kEd25519KeySize);
    if (!publishers.accepts(signer))
        return CERT_E_UNTRUSTEDROOT;

    Pkey key(crypto::EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(signer.constData()),
                                         size_t(signer.size())));
    MdCtx ctx(crypto::EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing and takes the message in
    // a single call. This is why the whole message is assembled in memory.
    if (!key || !ctx || crypto::EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return TRUST_E_BAD_DIGEST;
    const QByteArray message = signedMessage(bytes.constData(), payloadSize, block);
    const int rc = crypto::EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(block + kSignatureOffset),
                                    kEd25519SignatureSize,
                                    reinterpret_cast<const unsigned char *>(message.constData()),
                                    size_t(message.size()));
    // EVP_DigestVerify returns 0 for a mismatch and may return a negative value for other errors,
    // so only exactly 1 counts as success.
    return rc == 1 ? LONG(ERROR_SUCCESS) : TRUST_E_BAD_DIGEST;
}

LONG verifyCodeSignatureFile(const QString &hostPath, const TrustedPublishers &publishers)
{
    const QFileInfo info(hostPath);
    if (!info.exists() || !info.isFile())
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    QFile file(hostPath);
    // The size is tested before readAll, so an oversized file is refused without being loaded.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSignedFileSize)
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    const QByteArray bytes = file.readAll();
    // A read that fails or comes up short is refused here, so a partial file is never judged by
    // its contents.
    if (bytes.size() != file.size() || file.error() != QFileDevice::NoError)
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    return verifyCodeSignature(bytes, publishers);
}

bool generateSigningKey(QByteArray *privateKey, QByteArray *publicKey)
{
    // An Ed25519 private key in raw form is a 32-byte random seed, the same size as the public
    // key, hence the shared constant.
    QByteArray seed(kEd25519KeySize, '\0');
    if (crypto::RAND_bytes(reinterpret_cast<unsigned char *>(seed.data()), seed.size()) != 1)
        return false;
    if (!publicKeyOf(seed, publicKey))
        return false;
    // The private key is handed out last, and publicKeyOf writes its output only on success, so a
    // false return leaves both of the caller's arrays untouched. Either pointer may be null.
    if (privateKey)
        *privateKey = seed;
    return true;
}

bool publicKeyOf(const QByteArray &privateKey, QByteArray *publicKey)
{
    if (privateKey.size() != kEd25519KeySize)
        return false;
    Pkey key(crypto::EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char *>(privateKey.constData()),
                                          size_t(privateKey.size())));
    if (!key)
        return false;
    QByteArray raw(kEd25519KeySize, '\0');
    size_t length = size_t(raw.size());
    // On entry, length holds the room in raw; on return, it holds the number of bytes written. It
    // is therefore checked as well as the return code.
    if (crypto::EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length) != 1
        || length != size_t(kEd25519KeySize))
        return false;
    if (publicKey)
        *publicKey = raw;
    return true;
}

// Returns the payload followed by its block, or an empty array on failure. The two can't be
// confused, since even an empty payload gives a 116-byte result.
QByteArray signPayload(const QByteArray &payload, const QByteArray &privateKey)
{
    QByteArray publicKey;
    if (!publicKeyOf(privateKey, &publicKey))
        return QByteArray();
    // Zero filling also sets the two reserved header bytes, which verifyCodeSignature requires to
    // be 0.
    QByteArray block(kCodeSignatureBlockSize, '\0');
    std::memcpy(block.data(), kMagic, 4);
    block[4] = char(kVersion);
    block[5] = char(kAlgorithmEd25519);
    std::memcpy(block.data() + kKeyOffset, publicKey.constData(), kEd25519KeySize);
    // The length, like the header and the key, has to be in place before signedMessage runs,
    // because the signature covers it.
    qToLittleEndian<quint64>(quint64(payload.size()), block.data() + kLengthOffset);
    std::memcpy(block.data() + kEndOffset, kEndMagic, 4);

    Pkey key(crypto::EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char *>(privateKey.constData()),
                                          size_t(privateKey.size())));
    MdCtx ctx(crypto::EVP_MD_CTX_new());
    if (!key || !ctx || crypto::EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return QByteArray();
    const QByteArray message = signedMessage(payload.constData(), payload.size(), block.constData());
    // This is the buffer's capacity going in and the signature's real size coming out; any size
    // but 64 would not fit the layout.
    size_t signatureSize = kEd25519SignatureSize;
    if (crypto::EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(block.data() + kSignatureOffset),
                       &signatureSize, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size()))
            != 1
        || signatureSize != size_t(kEd25519SignatureSize))
        return QByteArray();
    return payload + block;
}

namespace {

// standin-ctl trust: the store as whoever installs the program sets it up.
int ctlTrust(const QStringList &args, QTextStream &out)
{
    const QString usage = QStringLiteral("usage: trust [add KEY|remove KEY|clear]\n");
    QList<QByteArray> keys = machineTrustedPublishers().keys();
    const QString command = args.value(0);
    if (args.isEmpty()) {
        for (const QByteArray &key : keys)
            out << key.toHex() << "\n";
        return 0;
    }
    if (command == QLatin1String("clear") && args.size() == 1)
        return setMachineTrustedPublishers({}) ? 0 : 1;
    // value(1) yields an empty string when the argument is missing, so decoding before the count
    // is checked does no harm. The at(1) below is reached only when there are exactly two
    // arguments.
    const QByteArray key = QByteArray::fromHex(args.value(1).toLatin1());
    if (args.size() != 2 || key.size() != kEd25519KeySize
        || key.toHex() != args.at(1).toLower().toLatin1()) {
        out << usage;
        return 2;
    }
    if (command == QLatin1String("add")) {
        if (!keys.contains(key))
            keys.append(key);
    } else if (command == QLatin1String("remove")) {
        // Removing a key that isn't listed changes nothing and still counts as success.
        keys.removeAll(key);
    } else {
        out << usage;
        return 2;
    }
    // Exit codes are 0 for success, 1 when the store could not be written and 2 for wrong usage.
    // Entries that didn't decode when the store was read are missing from keys, so an add or
    // remove also drops them from the store.
    return setMachineTrustedPublishers(keys) ? 0 : 1;
}

// The command is registered as a side effect of initialising this constant, before it can be
// looked up by name.
const bool g_ctl = registerCtlCommand(
    {QStringLiteral("trust"),
     QStringLiteral("[add KEY|remove KEY|clear]   the trusted publishers (Ed25519 public keys, hex)"), ctlTrust});

} // namespace

} // namespace standin

extern "C" {

LONG WINAPI WinVerifyTrust(HWND, GUID *actionId, LPVOID data)
{
    if (!actionId || !sameGuid(*actionId, kGenericVerifyV2))
        return TRUST_E_ACTION_UNKNOWN;
    auto *trust = static_cast<WINTRUST_DATA *>(data);
    // The structure size is checked before any other field is read, so a caller built with a
    // different layout is turned away.
    if (!trust || trust->cbStruct != sizeof(WINTRUST_DATA))
        return TRUST_E_PROVIDER_UNKNOWN;
    // No state is kept between calls, so closing only clears the handle. It needs no file and
    // leaves no journal entry.
    if (trust->dwStateAction == WTD_STATEACTION_CLOSE) {
        trust->hWVTStateData = nullptr;
        return LONG(ERROR_SUCCESS);
    }
    trust->hWVTStateData = nullptr;
    if (trust->dwUnionChoice != WTD_CHOICE_FILE || !trust->pFile
        || trust->pFile->cbStruct != sizeof(WINTRUST_FILE_INFO) || !trust->pFile->pcwszFilePath)
        return TRUST_E_SUBJECT_FORM_UNKNOWN;
    const QString path = standin::toHostPath(standin::fromWide(trust->pFile->pcwszFilePath));
    // The machine's trust decides; nothing the caller hands in adds to it.
    const standin::TrustedPublishers publishers = standin::machineTrustedPublishers();
    // With no publishers listed nothing could pass, so the file isn't opened. This result differs
    // from CERT_E_UNTRUSTEDROOT, which means that publishers exist but the signer isn't one of
    // them. From here on each outcome is journalled; the earlier returns are not.
    if (publishers.isEmpty())
        return journalled(path, TRUST_E_SUBJECT_NOT_TRUSTED);
    return journalled(path, standin::verifyCodeSignatureFile(path, publishers));
}

} // extern "C"
