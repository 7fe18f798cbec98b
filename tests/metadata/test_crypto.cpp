/*
 * Checks the encrypted asset container and the readers built on it. A container is the magic
 * "SRV1", a version byte, a 12-byte nonce, the AES-256-GCM ciphertext and a 16-byte tag. The tests
 * damage, shorten and relabel such containers, and decrypt them a second way to pin the format
 * itself. The reader tests then write plain and encrypted files to a temporary folder, expect the
 * same content from both, and expect failures to name the file.
 */
#include "metadata/asset_key.h"
#include "metadata/crypto.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <array>
#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace soravel::metadata;

namespace {

// 4 bytes of magic, 1 of version and 12 of nonce make 17, so the nonce starts at offset 5 and the
// ciphertext at 17.
constexpr int HEADER = 17;
constexpr int TAG = 16;

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        ADD_FAILURE() << "cannot write fixture";
    return path;
}

// Decrypts a container with the documented derivation, built independently of the reader: HKDF
// through the EVP_PKEY interface and GCM by hand. A reader that skipped the XOR, used another label
// or another layout would still pass its own round trip but fail here (and so would break any
// external packaging tool).
QByteArray reference_decrypt(const QByteArray& blob)
{
    // The input key is the XOR of two 32-byte masks given as hex. Two digits make one byte, so
    // byte 3 is read from characters 6 and 7 of each string.
    const AssetKeyMaterial m = asset_key_material();
    std::array<unsigned char, 32> ikm{};
    for (int i = 0; i < 32; ++i) {
        const auto byte = [](const char* hex, int k) {
            return static_cast<unsigned char>(std::stoi(std::string(hex + 2 * k, 2), nullptr, 16));
        };
        ikm[i] = byte(m.mask_a_hex, i) ^ byte(m.mask_b_hex, i);
    }
    std::array<unsigned char, 32> key{};
    // EVP_PKEY_derive reads the buffer size from key_len and writes back the length it produced,
    // so it has to be set before the call.
    std::size_t key_len = key.size();
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> pctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    if (!pctx || EVP_PKEY_derive_init(pctx.get()) != 1 ||
        EVP_PKEY_CTX_set_hkdf_md(pctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_key(pctx.get(), ikm.data(), ikm.size()) != 1 ||
        EVP_PKEY_CTX_add1_hkdf_info(pctx.get(), reinterpret_cast<const unsigned char*>(m.info),
                                    static_cast<int>(std::strlen(m.info))) != 1 ||
        EVP_PKEY_derive(pctx.get(), key.data(), &key_len) != 1)
        return {};

    const auto* bytes = reinterpret_cast<const unsigned char*>(blob.constData());
    // The caller must have checked the size first: a blob shorter than 33 bytes would make len
    // negative. GCM does not pad, so the plaintext is exactly as long as the ciphertext.
    const int len = static_cast<int>(blob.size()) - HEADER - TAG;
    QByteArray out(len, '\0');
    std::array<unsigned char, TAG> tag{};
    // The tag is copied out because EVP_CIPHER_CTX_ctrl takes a pointer to non-const data.
    std::memcpy(tag.data(), bytes + HEADER + len, TAG);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    int n = 0;
    // Twelve bytes is the default nonce length for GCM, so it need not be set. The tag must be in
    // place before EVP_DecryptFinal_ex, which is the call that compares it; until that succeeds
    // the bytes in out are not authenticated.
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes + 5) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                          bytes + HEADER, len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &n) != 1)
        return QByteArrayLiteral("<reference decryption failed>");
    return out;
}

} // namespace

TEST(AssetContainer, RoundTripKeepsLayoutAndContent)
{
    // The bytes step by 7 and wrap at 256, so index 37 holds 259 - 256 = 3. The data therefore
    // includes zero bytes and values above 127, which text samples would not cover together.
    QByteArray binary(70000, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    const QByteArray cases[] = {QByteArray(), QByteArrayLiteral("title;x\nLa Cumparsita;1\n"),
                                binary};
    for (const QByteArray& plain : cases) {
        SCOPED_TRACE(plain.size());
        const QByteArray blob = encrypt(plain);
        EXPECT_TRUE(is_encrypted(blob));
        // Fatal, because reference_decrypt relies on this size. An empty plaintext still gives a
        // container of 33 bytes.
        ASSERT_EQ(blob.size(), HEADER + plain.size() + TAG);
        EXPECT_EQ(blob.left(5), QByteArrayLiteral("SRV1\x01"));
        EXPECT_EQ(decrypt(blob), plain);
        EXPECT_EQ(maybe_decrypt(blob), plain);
        EXPECT_EQ(reference_decrypt(blob), plain);
        // An empty array is contained in any other, so the check that no plaintext shows through
        // makes sense for non-empty data alone.
        if (!plain.isEmpty()) {
            EXPECT_FALSE(blob.contains(plain.left(16)));
        }
    }
}

// The key is derived from fixed material, so the nonce is all that sets two containers apart.
// Reusing a nonce under one key breaks GCM, which is why equal content must still give a different
// nonce and different bytes after the header.
TEST(AssetContainer, EveryContainerGetsAFreshNonce)
{
    const QByteArray plain = QByteArrayLiteral("same content");
    const QByteArray a = encrypt(plain);
    const QByteArray b = encrypt(plain);
    EXPECT_NE(a.mid(5, 12), b.mid(5, 12));
    EXPECT_NE(a.mid(HEADER), b.mid(HEADER));
}

TEST(AssetContainer, TamperingFailsAuthentication)
{
    const QByteArray blob = encrypt(QByteArrayLiteral("Orquesta Típica Ejemplo;Cantor"));
    // The plaintext is 31 bytes in UTF-8, so the blob has 64: ciphertext from 17 to 47 and tag
    // from 48 to 63. The offsets are the edges of each region. The magic and version are left out
    // because changing them leads to other errors.
    const struct Case {
        const char* what;
        qsizetype offset;
    } cases[] = {
        {"nonce first byte", 5},
        {"nonce last byte", 16},
        {"ciphertext first byte", HEADER},
        {"ciphertext last byte", blob.size() - TAG - 1},
        {"tag first byte", blob.size() - TAG},
        {"tag last byte", blob.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = blob;
        // Flipping a single bit is the smallest possible damage and must already be refused.
        damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ 0x01);
        EXPECT_THROW(decrypt(damaged), AssetAuthError);
    }
    // The tag is taken from the end, so a byte lost or added shifts which 16 bytes are read as the
    // tag, and the check fails.
    EXPECT_THROW(decrypt(blob.chopped(1)), AssetAuthError);
    EXPECT_THROW(decrypt(blob + QByteArrayLiteral("x")), AssetAuthError);
}

TEST(AssetContainer, UnknownVersionIsRejectedBeforeDecrypting)
{
    const QByteArray blob = encrypt(QByteArrayLiteral("payload"));
    // The values lie on both sides of the valid version 1. With 255 the message must show the byte
    // as unsigned, not as -1.
    const struct Case {
        unsigned char version;
        const char* message;
    } cases[] = {
        {0, "unsupported asset container version 0"},
        {2, "unsupported asset container version 2"},
        {255, "unsupported asset container version 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        QByteArray other = blob;
        other[4] = static_cast<char>(c.version);
        // The handler for AssetAuthError stands first, so that such an error is reported as a
        // failure and does not reach the message check. An unknown version has to be told apart
        // from damaged data.
        try {
            decrypt(other);
            ADD_FAILURE() << "no error";
        } catch (const AssetAuthError&) {
            ADD_FAILURE() << "reported as an authentication failure";
        } catch (const soravel::Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(AssetContainer, PlainDataIsRecognisedAndPassesThrough)
{
    // Covers data shorter than the magic, the magic in the wrong case and the magic away from the
    // start. Each counts as plain: maybe_decrypt returns it unchanged, while decrypt insists on a
    // container and throws.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArrayLiteral("S"),
        QByteArrayLiteral("SRV"),
        QByteArrayLiteral("srv1 lower-case is not the magic"),
        QByteArrayLiteral("title;count\n"),
        QByteArrayLiteral("\x00SRV1"),
    };
    for (const QByteArray& data : cases) {
        SCOPED_TRACE(data.toStdString());
        EXPECT_FALSE(is_encrypted(data));
        EXPECT_EQ(maybe_decrypt(data), data);
        try {
            decrypt(data);
            ADD_FAILURE() << "no error";
        } catch (const soravel::Error& e) {
            EXPECT_STREQ(e.what(), "not an encrypted soravel asset");
        }
    }
}

TEST(AssetContainer, TruncatedContainersFailCleanly)
{
    // Every length from the bare magic up to one byte short of header + tag, cut from a real
    // container so the version byte is valid and only the length is wrong.
    const QByteArray blob = encrypt(QByteArray());
    ASSERT_EQ(blob.size(), HEADER + TAG);
    // Runs from 4 to 32 bytes. The magic alone makes is_encrypted true, so maybe_decrypt must
    // throw here and may not hand back a broken container as if it were plain data.
    for (int len = 4; len < HEADER + TAG; ++len) {
        SCOPED_TRACE(len);
        const QByteArray cut = blob.left(len);
        EXPECT_TRUE(is_encrypted(cut));
        EXPECT_THROW(decrypt(cut), AssetAuthError);
        EXPECT_THROW(maybe_decrypt(cut), AssetAuthError);
    }
}

TEST(AssetReader, ReadsPlainAndEncryptedFilesAlike)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray text = QByteArrayLiteral("orchestra\nFrancisco Canaro\nJuan D’Arienzo\n");
    const QString plain = write_file(dir, QStringLiteral("plain.csv"), text);
    const QString sealed = write_file(dir, QStringLiteral("sealed.csv"), encrypt(text));
    // The byte order mark is three bytes in front of the same text. read_asset_text has to drop
    // it, or it would end up in the name of the first column.
    const QString bom =
        write_file(dir, QStringLiteral("bom.csv"), QByteArrayLiteral("\xEF\xBB\xBF") + text);

    EXPECT_EQ(read_asset_bytes(plain), text);
    EXPECT_EQ(read_asset_bytes(sealed), text);
    for (const QString& path : {plain, sealed, bom}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(read_asset_text(path), QString::fromUtf8(text));
    }
}

TEST(AssetReader, PlainFileStartingWithTheMagicFails)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // In the first text the fifth byte is a space, not version 1; in the second the version fits
    // but the content does not authenticate. Neither may fall back to being read as plain text.
    const QByteArray cases[] = {
        QByteArrayLiteral("SRV1 was the first server room\n"),
        QByteArrayLiteral("SRV1\x01 and a version byte that looks right, but no real container"),
    };
    for (const QByteArray& data : cases) {
        SCOPED_TRACE(data.toStdString());
        const QString path = write_file(dir, QStringLiteral("notes.txt"), data);
        EXPECT_THROW(read_asset_bytes(path), soravel::Error);
        EXPECT_THROW(read_asset_text(path), soravel::Error);
    }
}

TEST(AssetReader, ErrorsNameTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The "ab\x80" literal is split before "cd" because c and d are hex digits and would be read
    // as part of the escape. The last case is sealed, so the bad byte comes to light after
    // decryption, and the error must still name the file.
    const struct Case {
        const char* what;
        QByteArray data;
        bool sealed;
    } cases[] = {
        {"lone continuation byte", QByteArrayLiteral("ab\x80") + "cd", false},
        {"sequence cut at the end", QByteArrayLiteral("Pedro Laurenz \xC3"), false},
        {"overlong encoding", QByteArrayLiteral("\xC0\xAF"), false},
        {"encoded surrogate", QByteArrayLiteral("\xED\xA0\x80"), false},
        {"latin-1 inside a container", QByteArrayLiteral("Tr\xE1nsito"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path =
            write_file(dir, QStringLiteral("bad_text.csv"), c.sealed ? encrypt(c.data) : c.data);
        try {
            read_asset_text(path);
            ADD_FAILURE() << "no error";
        } catch (const soravel::Error& e) {
            EXPECT_NE(std::string(e.what()).find("bad_text.csv"), std::string::npos) << e.what();
        }
    }

    const QString missing = dir.filePath(QStringLiteral("missing_table.csv"));
    try {
        read_asset_bytes(missing);
        ADD_FAILURE() << "no error";
    } catch (const soravel::Error& e) {
        EXPECT_NE(std::string(e.what()).find("missing_table.csv"), std::string::npos) << e.what();
    }
}

TEST(AssetReader, ReadsOnlyARegularFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("fifo_table.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir.filePath(QStringLiteral("device_table.csv"));
    // The link's own name ends in .csv, but it leads to a device, so the check has to judge the
    // target of a link.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    // A FIFO nobody writes to would block the reader, a device never end.
    for (const QString& path : {fifo, device}) {
        SCOPED_TRACE(path.toStdString());
        try {
            read_asset_text(path);
            ADD_FAILURE() << "no error";
        } catch (const soravel::Error& e) {
            // Both file names end in "_table.csv", so one search text covers the two cases and
            // still proves that the message names the file.
            EXPECT_NE(std::string(e.what()).find("_table.csv is not a regular file"),
                      std::string::npos)
                << e.what();
        }
    }
}
