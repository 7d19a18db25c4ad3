/*
 * Forwards a set of libcrypto functions to a copy of the library that is opened with dlopen when
 * one of them is first called. One list of names expands twice: into a struct of function
 * pointers, and into the dlsym lookups that fill it. The wrappers fetch that shared struct through
 * table() and pass their arguments on unchanged. Without it they return 0 or null, or do nothing
 * where there is no result, except that OPENSSL_cleanse then wipes the memory itself. The outcome
 * of the first attempt, good or bad, holds until the process ends.
 */
#include "standin/src/libcrypto.h"

#include <openssl/crypto.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <dlfcn.h>

// A name added here gains its pointer and its lookup, but still needs a wrapper below and a
// declaration in the header. It must be a symbol the library exports, because one failed lookup
// rejects the whole table.
#define STANDIN_CRYPTO_FUNCTIONS(X)                                                                                  \
    X(OPENSSL_cleanse)                                                                                                 \
    X(RAND_bytes)                                                                                                      \
    X(EVP_aes_256_gcm)                                                                                                 \
    X(EVP_CIPHER_CTX_new)                                                                                              \
    X(EVP_CIPHER_CTX_free)                                                                                             \
    X(EVP_CIPHER_CTX_ctrl)                                                                                             \
    X(EVP_EncryptInit_ex)                                                                                              \
    X(EVP_EncryptUpdate)                                                                                               \
    X(EVP_EncryptFinal_ex)                                                                                             \
    X(EVP_DecryptInit_ex)                                                                                              \
    X(EVP_DecryptUpdate)                                                                                               \
    X(EVP_DecryptFinal_ex)                                                                                             \
    X(EVP_PKEY_new_raw_private_key)                                                                                    \
    X(EVP_PKEY_new_raw_public_key)                                                                                     \
    X(EVP_PKEY_get_raw_public_key)                                                                                     \
    X(EVP_PKEY_free)                                                                                                   \
    X(EVP_MD_CTX_new)                                                                                                  \
    X(EVP_MD_CTX_free)                                                                                                 \
    X(EVP_DigestSignInit)                                                                                              \
    X(EVP_DigestSign)                                                                                                  \
    X(EVP_DigestVerifyInit)                                                                                            \
    X(EVP_DigestVerify)

namespace standin::crypto {

namespace {

// The library of the major version the stand-in was built against.
const char kLibrary[] = "libcrypto.so." OPENSSL_MSTR(OPENSSL_VERSION_MAJOR);

struct Table
{
// decltype takes the type from OpenSSL's header without using the function, so nothing has to be
// linked. The leading :: selects the global function, not the wrapper of the same name in this
// namespace.
#define STANDIN_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
    STANDIN_CRYPTO_FUNCTIONS(STANDIN_CRYPTO_MEMBER)
#undef STANDIN_CRYPTO_MEMBER
};

// All or nothing; the library stays open for the rest of the process.
const Table *open()
{
    // RTLD_NOW resolves the library's own references here, so a library that cannot be used fails
    // now and not in a later call. RTLD_LOCAL keeps its symbols from satisfying those of libraries
    // loaded afterwards.
    void *handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto *table = new Table;
    bool complete = true;
// The lookup goes by the spelled name, so the cast is what ties the address to its prototype. Once
// complete is false it stays false, though the remaining names are still looked up.
#define STANDIN_CRYPTO_RESOLVE(name)                                                                                 \
    table->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                                       \
    complete = complete && table->name;
    STANDIN_CRYPTO_FUNCTIONS(STANDIN_CRYPTO_RESOLVE)
#undef STANDIN_CRYPTO_RESOLVE
    if (!complete) {
        // The table goes together with the handle: its pointers would dangle after dlclose.
        delete table;
        ::dlclose(handle);
        return nullptr;
    }
    return table;
}

// The static local is initialised once even when several threads arrive together; the others wait
// for open() to finish. A null result is kept too, so a failed open is not tried again.
const Table *table()
{
    static const Table *const loaded = open();
    return loaded;
}

} // namespace

void OPENSSL_cleanse(void *ptr, size_t len)
{
    if (const Table *t = table()) {
        t->OPENSSL_cleanse(ptr, len);
        return;
    }
    // Writes through a volatile pointer must be carried out, while a plain memset of a buffer that
    // is not read again may be optimised away. With len 3 the loop writes three bytes; with 0 it
    // writes none.
    volatile unsigned char *p = static_cast<volatile unsigned char *>(ptr);
    while (len--)
        *p++ = 0;
}

// Without the library buf is left untouched, so a caller must see 1 before using the bytes.
int RAND_bytes(unsigned char *buf, int num)
{
    const Table *t = table();
    return t ? t->RAND_bytes(buf, num) : 0;
}

// The cipher object belongs to the library and is not freed. It stays valid because the handle is
// not closed after a complete load.
const EVP_CIPHER *EVP_aes_256_gcm()
{
    const Table *t = table();
    return t ? t->EVP_aes_256_gcm() : nullptr;
}

EVP_CIPHER_CTX *EVP_CIPHER_CTX_new()
{
    const Table *t = table();
    return t ? t->EVP_CIPHER_CTX_new() : nullptr;
}

// Without a table EVP_CIPHER_CTX_new gave out no context, so there is nothing to release.
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *ctx)
{
    if (const Table *t = table())
        t->EVP_CIPHER_CTX_free(ctx);
}

// In GCM use the tag is read after EVP_EncryptFinal_ex, and the expected tag is set before
// EVP_DecryptFinal_ex.
int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr)
{
    const Table *t = table();
    return t ? t->EVP_CIPHER_CTX_ctrl(ctx, type, arg, ptr) : 0;
}

int EVP_EncryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv)
{
    const Table *t = table();
    return t ? t->EVP_EncryptInit_ex(ctx, cipher, impl, key, iv) : 0;
}

int EVP_EncryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl)
{
    const Table *t = table();
    return t ? t->EVP_EncryptUpdate(ctx, out, outl, in, inl) : 0;
}

int EVP_EncryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl)
{
    const Table *t = table();
    return t ? t->EVP_EncryptFinal_ex(ctx, out, outl) : 0;
}

int EVP_DecryptInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key,
                       const unsigned char *iv)
{
    const Table *t = table();
    return t ? t->EVP_DecryptInit_ex(ctx, cipher, impl, key, iv) : 0;
}

// With GCM the bytes written here are not yet authenticated; they must not be used until
// EVP_DecryptFinal_ex has succeeded.
int EVP_DecryptUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl)
{
    const Table *t = table();
    return t ? t->EVP_DecryptUpdate(ctx, out, outl, in, inl) : 0;
}

// For GCM the tag is checked here. A missing library gives 0 like a wrong tag, so one test of the
// result rejects both.
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *outm, int *outl)
{
    const Table *t = table();
    return t ? t->EVP_DecryptFinal_ex(ctx, outm, outl) : 0;
}

EVP_PKEY *EVP_PKEY_new_raw_private_key(int type, ENGINE *e, const unsigned char *priv, size_t len)
{
    const Table *t = table();
    return t ? t->EVP_PKEY_new_raw_private_key(type, e, priv, len) : nullptr;
}

EVP_PKEY *EVP_PKEY_new_raw_public_key(int type, ENGINE *e, const unsigned char *pub, size_t len)
{
    const Table *t = table();
    return t ? t->EVP_PKEY_new_raw_public_key(type, e, pub, len) : nullptr;
}

// len is the size of pub on entry and the length of the key on return.
int EVP_PKEY_get_raw_public_key(const EVP_PKEY *pkey, unsigned char *pub, size_t *len)
{
    const Table *t = table();
    return t ? t->EVP_PKEY_get_raw_public_key(pkey, pub, len) : 0;
}

void EVP_PKEY_free(EVP_PKEY *pkey)
{
    if (const Table *t = table())
        t->EVP_PKEY_free(pkey);
}

EVP_MD_CTX *EVP_MD_CTX_new()
{
    const Table *t = table();
    return t ? t->EVP_MD_CTX_new() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX *ctx)
{
    if (const Table *t = table())
        t->EVP_MD_CTX_free(ctx);
}

// For a key type with a built-in digest, such as Ed25519, type has to be null.
int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey)
{
    const Table *t = table();
    return t ? t->EVP_DigestSignInit(ctx, pctx, type, e, pkey) : 0;
}

int EVP_DigestSign(EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen, const unsigned char *tbs, size_t tbslen)
{
    const Table *t = table();
    return t ? t->EVP_DigestSign(ctx, sigret, siglen, tbs, tbslen) : 0;
}

int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey)
{
    const Table *t = table();
    return t ? t->EVP_DigestVerifyInit(ctx, pctx, type, e, pkey) : 0;
}

// Callers should compare with 1: libcrypto may also report an error as a negative number, which
// would count as true in a plain condition.
int EVP_DigestVerify(EVP_MD_CTX *ctx, const unsigned char *sigret, size_t siglen, const unsigned char *tbs,
                     size_t tbslen)
{
    const Table *t = table();
    return t ? t->EVP_DigestVerify(ctx, sigret, siglen, tbs, tbslen) : 0;
}

} // namespace standin::crypto
