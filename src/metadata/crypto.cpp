#include "metadata/crypto.h"

#include "metadata/asset_key.h"
#include "metadata/bounded_read.h"

#include <QDir>
#include <QStringDecoder>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace soravel::metadata {

namespace {

constexpr char MAGIC[4] = {'S', 'R', 'V', '1'};
constexpr unsigned char VERSION = 1;
constexpr qsizetype MAGIC_LEN = 4;
constexpr qsizetype NONCE_LEN = 12;
constexpr qsizetype HEADER_LEN = MAGIC_LEN + 1 + NONCE_LEN; // 17
constexpr qsizetype TAG_LEN = 16;
constexpr std::size_t KEY_LEN = 32;
constexpr std::size_t INFO_LEN = 17;
// EVP update calls take int lengths; GCM is a stream mode, so chunking changes nothing else.
constexpr qsizetype CHUNK = qsizetype{1} << 30;

// Holds key bytes and wipes them however the scope is left.
struct SecretBytes {
    std::array<unsigned char, KEY_LEN> bytes{};
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
using KdfCtx = std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter>;

[[noreturn]] void cipher_failure(const char* step)
{
    throw soravel::Error(std::string("asset cipher failure: ") + step);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one mask into out. The message never repeats the material.
void decode_mask(const char* hex, SecretBytes& out)
{
    if (hex == nullptr || std::strlen(hex) != 2 * KEY_LEN)
        throw soravel::Error("asset key material is malformed");
    for (std::size_t i = 0; i < KEY_LEN; ++i) {
        const int hi = hex_value(hex[2 * i]);
        const int lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            throw soravel::Error("asset key material is malformed");
        out.bytes[i] = static_cast<unsigned char>((hi << 4) | lo);
    }
}

// HKDF-SHA256 over the XOR of the two masks, no salt, the format label as info. Derived on every
// call so the whole key only exists for the duration of one operation.
void derive_key(SecretBytes& key)
{
    const AssetKeyMaterial material = asset_key_material();
    if (material.info == nullptr || std::strlen(material.info) != INFO_LEN)
        throw soravel::Error("asset key material is malformed");

    SecretBytes ikm;
    {
        SecretBytes mask_b;
        decode_mask(material.mask_a_hex, ikm);
        decode_mask(material.mask_b_hex, mask_b);
        for (std::size_t i = 0; i < KEY_LEN; ++i)
            ikm.bytes[i] ^= mask_b.bytes[i];
    }

    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr)
        cipher_failure("HKDF unavailable");
    KdfCtx ctx(EVP_KDF_CTX_new(kdf));
    EVP_KDF_free(kdf);
    if (!ctx)
        cipher_failure("HKDF context");

    char digest[] = "SHA256";
    std::array<char, INFO_LEN> info{};
    std::memcpy(info.data(), material.info, INFO_LEN);
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ikm.bytes.data(), ikm.bytes.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_KDF_derive(ctx.get(), key.bytes.data(), key.bytes.size(), params) != 1)
        cipher_failure("key derivation");
}

// Runs the bulk of a GCM operation over input into output (same length).
template <typename Update>
void run_chunks(Update update, EVP_CIPHER_CTX* ctx, const unsigned char* in, qsizetype len,
                unsigned char* out)
{
    for (qsizetype done = 0; done < len;) {
        const int n = static_cast<int>(std::min(CHUNK, len - done));
        int written = 0;
        if (update(ctx, out + done, &written, in + done, n) != 1 || written != n)
            cipher_failure("update");
        done += n;
    }
}

} // namespace

bool is_encrypted(const QByteArray& data)
{
    return data.size() >= MAGIC_LEN && std::memcmp(data.constData(), MAGIC, MAGIC_LEN) == 0;
}

QByteArray encrypt(const QByteArray& plaintext)
{
    const qsizetype len = plaintext.size();
    QByteArray out(HEADER_LEN + len + TAG_LEN, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(bytes, MAGIC, MAGIC_LEN);
    bytes[MAGIC_LEN] = VERSION;
    unsigned char* nonce = bytes + MAGIC_LEN + 1;
    if (RAND_bytes(nonce, static_cast<int>(NONCE_LEN)) != 1)
        cipher_failure("no secure random bytes");

    SecretBytes key;
    derive_key(key);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_LEN),
                            nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1)
        cipher_failure("encryption setup");

    run_chunks(EVP_EncryptUpdate, ctx.get(),
               reinterpret_cast<const unsigned char*>(plaintext.constData()), len,
               bytes + HEADER_LEN);
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), bytes + HEADER_LEN + len, &tail) != 1 || tail != 0)
        cipher_failure("encryption final");
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_LEN),
                            bytes + HEADER_LEN + len) != 1)
        cipher_failure("tag");
    return out;
}

QByteArray decrypt(const QByteArray& blob)
{
    if (!is_encrypted(blob))
        throw soravel::Error("not an encrypted soravel asset");
    const qsizetype size = blob.size();
    // The version is checked before the length: a short container of a newer format is better
    // described by its version than as damaged.
    if (size > MAGIC_LEN) {
        const auto version = static_cast<unsigned char>(blob[MAGIC_LEN]);
        if (version != VERSION)
            throw soravel::Error("unsupported asset container version " + std::to_string(version));
    }
    if (size < HEADER_LEN + TAG_LEN)
        throw AssetAuthError("truncated soravel asset: " + std::to_string(size) +
                             " bytes, at least " + std::to_string(HEADER_LEN + TAG_LEN) +
                             " expected");

    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.constData());
    const unsigned char* nonce = bytes + MAGIC_LEN + 1;
    const qsizetype len = size - HEADER_LEN - TAG_LEN;
    // The tag control takes a non-const pointer though it only reads.
    std::array<unsigned char, TAG_LEN> tag{};
    std::memcpy(tag.data(), bytes + HEADER_LEN + len, TAG_LEN);

    SecretBytes key;
    derive_key(key);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_LEN),
                            nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_LEN),
                            tag.data()) != 1)
        cipher_failure("decryption setup");

    QByteArray out(len, Qt::Uninitialized);
    auto* plain = reinterpret_cast<unsigned char*>(out.data());
    run_chunks(EVP_DecryptUpdate, ctx.get(), bytes + HEADER_LEN, len, plain);
    int tail = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), plain + len, &tail) != 1) {
        // Unauthenticated plaintext must not leave this function, not even in freed memory.
        OPENSSL_cleanse(plain, static_cast<std::size_t>(len));
        throw AssetAuthError("soravel asset failed authentication (wrong key or damaged file)");
    }
    return out;
}

QByteArray maybe_decrypt(const QByteArray& data)
{
    return is_encrypted(data) ? decrypt(data) : data;
}

QByteArray read_asset_bytes(const QString& path)
{
    // Tables are the DJ's to edit and replace: only a regular file of a sane size is read, so a
    // FIFO or a device in a table's place cannot hang or exhaust the start.
    const BoundedRead read = read_regular_file(QDir::toNativeSeparators(path), MAX_TEXT_FILE_BYTES);
    if (!read.ok())
        throw soravel::Error("cannot read asset file: " + read.error.toStdString());
    return maybe_decrypt(read.bytes);
}

QString read_asset_text(const QString& path, QStringConverter::Encoding encoding)
{
    const QByteArray data = read_asset_bytes(path);
    // Stateless, so an incomplete sequence at the very end counts as an error instead of being
    // held back for input that never comes.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        const char* name = QStringConverter::nameForEncoding(encoding);
        throw soravel::Error("asset file " + QDir::toNativeSeparators(path).toStdString() +
                             " is not valid " + (name != nullptr ? name : "encoded") + " text");
    }
    return text;
}

} // namespace soravel::metadata
