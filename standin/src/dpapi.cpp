// Data protection as authenticated encryption: AES-256-GCM under a key of
// the machine, kept in its root. A blob is
//   "ZDPB" | version | scope | nonce (12) | ciphertext | tag (16)
// where the header and the caller's entropy are authenticated, and the
// plaintext is the description's length, the description and the data.
#include "standin/machine.h"
#include "standin/src/libcrypto.h"
#include <wincrypt.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace crypto = standin::crypto;

namespace {

constexpr char kMagic[4] = {'Z', 'D', 'P', 'B'};
constexpr unsigned char kVersion = 1;
// Four bytes of magic, then the version at index 4 and the scope at index 5; unseal finds the
// nonce by this fixed offset.
constexpr int kHeaderSize = 6;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;

QString keyPath()
{
    return standin::root() + QStringLiteral("/machine.key");
}

// Loops because read() may return fewer bytes than asked or be interrupted by a signal. A file
// shorter than size fails, and so does a longer one, since the last read must report end of file.
bool readAll(int fd, unsigned char *out, int size)
{
    int done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // exactly the key, nothing more
}

bool writeAll(int fd, const unsigned char *data, int size)
{
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

// The machine key, created on first use. Publishing it with link() never
// replaces a key another process created first, so all processes agree.
bool machineKey(unsigned char (&key)[kKeySize])
{
    const QByteArray path = QFile::encodeName(keyPath());
    // A pass either reads an existing key or creates one and loops to read it, so a first use
    // normally takes two. The third covers the file going away before it is reopened.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const bool ok = readAll(fd, key, kKeySize);
            ::close(fd);
            return ok;
        }
        // Only a missing file leads to creation. A key that exists but can't be opened is an
        // error, since a new key could not decrypt blobs sealed under the old one.
        if (errno != ENOENT)
            return false;
        unsigned char fresh[kKeySize];
        if (crypto::RAND_bytes(fresh, kKeySize) != 1)
            return false;
        const QByteArray tmp = path + '.' + QByteArray::number(qint64(::getpid())) + '.'
            + QByteArray::number(qint64(::syscall(SYS_gettid))) + ".tmp";
        const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0)
            return false;
        // The bytes are flushed before link() gives them their final name, so a reader never finds
        // a half-written key there.
        const bool written = writeAll(out, fresh, kKeySize) && ::fsync(out) == 0;
        ::close(out);
        const bool published = written && ::link(tmp.constData(), path.constData()) == 0;
        // Saved at once, because unlink() may overwrite errno before the test for EEXIST below.
        const int linkError = errno;
        ::unlink(tmp.constData());
        crypto::OPENSSL_cleanse(fresh, sizeof(fresh));
        if (!written || (!published && linkError != EEXIST))
            return false;
        // Ours or another process's: read back what was published.
    }
    return false;
}

// Owns one OpenSSL cipher context. Copying is deleted because two owners would free it twice;
// allocation can fail, so get() is tested before use.
class Cipher
{
public:
    Cipher() : m_ctx(crypto::EVP_CIPHER_CTX_new()) {}
    ~Cipher() { crypto::EVP_CIPHER_CTX_free(m_ctx); }
    Cipher(const Cipher &) = delete;
    Cipher &operator=(const Cipher &) = delete;
    EVP_CIPHER_CTX *get() const { return m_ctx; }

private:
    EVP_CIPHER_CTX *m_ctx;
};

// Turns a null or empty blob into an empty array, so absent entropy and zero-length entropy count
// as the same.
QByteArray blobBytes(const DATA_BLOB *blob)
{
    if (!blob || !blob->pbData || blob->cbData == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(blob->pbData), int(blob->cbData));
}

bool handOut(const QByteArray &data, DATA_BLOB *out)
{
    // At least one byte, because malloc(0) may return null and look like exhausted memory. The
    // caller owns the buffer and releases it with LocalFree, which calls the matching free().
    auto *p = static_cast<BYTE *>(std::malloc(size_t(data.size() > 0 ? data.size() : 1)));
    if (!p)
        return false;
    if (!data.isEmpty())
        std::memcpy(p, data.constData(), size_t(data.size()));
    out->pbData = p;
    out->cbData = DWORD(data.size());
    return true;
}

// Adds 34 bytes to the plaintext: 11 bytes become 6 + 12 + 11 + 16 = 45. blob is written only on
// success.
bool seal(const QByteArray &header, const QByteArray &entropy, const QByteArray &plain,
          QByteArray &blob)
{
    unsigned char key[kKeySize];
    if (!machineKey(key))
        return false;
    unsigned char nonce[kNonceSize];
    // Each blob needs a fresh nonce: repeating one under the same key breaks both the secrecy and
    // the authentication of GCM.
    if (crypto::RAND_bytes(nonce, kNonceSize) != 1) {
        crypto::OPENSSL_cleanse(key, sizeof(key));
        return false;
    }
    Cipher c;
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    unsigned char tag[kTagSize];
    int len = 0;
    // The order matters: nonce length before key and nonce, authenticated data before plaintext,
    // tag after the final call. A null output marks input as authenticated only. GCM output is as
    // long as its input, so the final call needs no buffer. unseal must feed header and entropy in
    // this same order.
    bool ok = c.get() && crypto::EVP_EncryptInit_ex(c.get(), crypto::EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && crypto::EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && crypto::EVP_EncryptInit_ex(c.get(), nullptr, nullptr, key, nonce) == 1
        && crypto::EVP_EncryptUpdate(c.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(header.constData()), header.size()) == 1
        && (entropy.isEmpty()
            || crypto::EVP_EncryptUpdate(c.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(entropy.constData()), entropy.size()) == 1)
        && crypto::EVP_EncryptUpdate(c.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len,
                             reinterpret_cast<const unsigned char *>(plain.constData()), plain.size()) == 1
        && crypto::EVP_EncryptFinal_ex(c.get(), nullptr, &len) == 1
        && crypto::EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    crypto::OPENSSL_cleanse(key, sizeof(key));
    if (!ok)
        return false;
    blob = header;
    blob.append(reinterpret_cast<const char *>(nonce), kNonceSize);
    blob.append(cipher);
    blob.append(reinterpret_cast<const char *>(tag), kTagSize);
    return true;
}

bool unseal(const QByteArray &blob, const QByteArray &entropy, QByteArray &plain)
{
    // The size test comes first, so the magic and version are read only from a blob of at least 34
    // bytes.
    if (blob.size() < kHeaderSize + kNonceSize + kTagSize
        || std::memcmp(blob.constData(), kMagic, sizeof(kMagic)) != 0
        || static_cast<unsigned char>(blob.at(4)) != kVersion)
        return false;
    unsigned char key[kKeySize];
    if (!machineKey(key))
        return false;
    const auto *bytes = reinterpret_cast<const unsigned char *>(blob.constData());
    const unsigned char *nonce = bytes + kHeaderSize;
    const unsigned char *cipher = nonce + kNonceSize;
    // What lies between nonce and tag: a 45-byte blob gives 45 - 34 = 11, and its tag starts at
    // offset 29.
    const int cipherSize = blob.size() - kHeaderSize - kNonceSize - kTagSize;
    unsigned char tag[kTagSize];
    std::memcpy(tag, cipher + cipherSize, kTagSize);
    Cipher c;
    plain = QByteArray(cipherSize, Qt::Uninitialized);
    int len = 0;
    // Mirrors seal, except that the expected tag is set before the final call, which compares it
    // and fails if header, entropy, ciphertext or key differ.
    const bool ok = c.get() && crypto::EVP_DecryptInit_ex(c.get(), crypto::EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && crypto::EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1
        && crypto::EVP_DecryptInit_ex(c.get(), nullptr, nullptr, key, nonce) == 1
        && crypto::EVP_DecryptUpdate(c.get(), nullptr, &len, bytes, kHeaderSize) == 1
        && (entropy.isEmpty()
            || crypto::EVP_DecryptUpdate(c.get(), nullptr, &len, reinterpret_cast<const unsigned char *>(entropy.constData()), entropy.size()) == 1)
        && crypto::EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char *>(plain.data()), &len, cipher, cipherSize) == 1
        && crypto::EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1
        && crypto::EVP_DecryptFinal_ex(c.get(), nullptr, &len) == 1;
    crypto::OPENSSL_cleanse(key, sizeof(key));
    if (!ok) {
        // Decryption fills plain before the tag is checked, so on failure the unverified bytes are
        // wiped and the caller gets an empty array.
        plain.fill('\0');
        plain.clear();
    }
    return ok;
}

// Least significant byte first, whatever the host's order: 0x0102 becomes 02 01 00 00.
void appendU32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// Reverses appendU32. The input must hold at least four bytes, which CryptUnprotectData checks;
// the unsigned cast keeps bytes from 0x80 up from being sign-extended.
quint32 readU32(const QByteArray &in)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(static_cast<unsigned char>(in.at(i))) << (8 * i);
    return v;
}

} // namespace

extern "C" {

BOOL WINAPI CryptProtectData(DATA_BLOB *dataIn, LPCWSTR dataDescr, DATA_BLOB *optionalEntropy,
                             PVOID, CRYPTPROTECT_PROMPTSTRUCT *, DWORD flags, DATA_BLOB *dataOut)
{
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QByteArray header(kMagic, sizeof(kMagic));
    header.append(char(kVersion));
    header.append(char((flags & CRYPTPROTECT_LOCAL_MACHINE) ? 1 : 0));
    const std::u16string descr = dataDescr ? std::u16string(dataDescr) : std::u16string();
    QByteArray plain;
    // The length counts bytes, not characters, and no terminator is stored. Description "ab" with
    // 3 data bytes gives 4 + 4 + 3 = 11 bytes.
    appendU32(plain, quint32(descr.size() * sizeof(char16_t)));
    plain.append(reinterpret_cast<const char *>(descr.data()), int(descr.size() * sizeof(char16_t)));
    plain.append(blobBytes(dataIn));
    QByteArray blob;
    const bool ok = seal(header, blobBytes(optionalEntropy), plain, blob);
    plain.fill('\0');
    if (!ok) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!handOut(blob, dataOut)) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI CryptUnprotectData(DATA_BLOB *dataIn, LPWSTR *dataDescr, DATA_BLOB *optionalEntropy,
                               PVOID, CRYPTPROTECT_PROMPTSTRUCT *, DWORD, DATA_BLOB *dataOut)
{
    if (!dataIn || !dataOut || (dataIn->cbData && !dataIn->pbData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QByteArray plain;
    if (!unseal(blobBytes(dataIn), blobBytes(optionalEntropy), plain) || plain.size() < 4) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const quint32 descrBytes = readU32(plain);
    // UTF-16 text can't have an odd byte count, and a length beyond the remaining bytes would read
    // past the end. With 11 bytes of plaintext, 6 is the largest length accepted.
    if (descrBytes % 2 != 0 || descrBytes > quint32(plain.size() - 4)) {
        plain.fill('\0');
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    QByteArray data = plain.mid(4 + int(descrBytes));
    LPWSTR descr = nullptr;
    if (dataDescr) {
        descr = static_cast<LPWSTR>(std::malloc(descrBytes + sizeof(WCHAR)));
        if (descr) {
            std::memcpy(descr, plain.constData() + 4, descrBytes);
            descr[descrBytes / 2] = 0;
        }
    }
    // The description is allocated first, so dataOut is filled only once nothing else can fail; on
    // failure neither output is written.
    const bool ok = (!dataDescr || descr) && handOut(data, dataOut);
    // mid() copied the data out of plain, so both buffers need wiping.
    plain.fill('\0');
    data.fill('\0');
    if (!ok) {
        std::free(descr);
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    if (dataDescr)
        *dataDescr = descr;
    return TRUE;
}

HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

} // extern "C"
