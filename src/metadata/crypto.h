#pragma once

#include "metadata/error.h"

#include <QByteArray>
#include <QString>
#include <QStringConverter>

// Reader for the shipped data files. Curated tables and the recordings store are packaged inside a
// small encrypted container; during development the same files lie in plain form. Every loader goes
// through read_asset_bytes/read_asset_text so one code path serves both, and user-owned plain files
// pass through untouched. Decrypted content stays in memory.
//
// Container layout: "SRV1", version byte 1, 12-byte nonce, AES-256-GCM ciphertext + 16-byte tag.
namespace soravel::metadata {

// The container could not be authenticated: wrong key, or a damaged or truncated file.
class AssetAuthError : public soravel::Error {
public:
    using soravel::Error::Error;
};

// True when the data starts with the container magic (data shorter than the magic is plain).
bool is_encrypted(const QByteArray& data);

// A new container around the plaintext, with a fresh random nonce. Only used to build packaged
// data.
QByteArray encrypt(const QByteArray& plaintext);

// Checks magic and version, then decrypts and authenticates. Throws soravel::Error for a foreign
// magic or an unknown version, AssetAuthError when authentication fails.
QByteArray decrypt(const QByteArray& blob);

// decrypt() for a container, the data unchanged otherwise.
QByteArray maybe_decrypt(const QByteArray& data);

// The whole file, decrypted when it is a container. A file that cannot be read is an error naming
// it.
QByteArray read_asset_bytes(const QString& path);

// read_asset_bytes() decoded; text that is not valid in the encoding is an error naming the file.
// A leading byte-order mark is dropped.
QString read_asset_text(const QString& path,
                        QStringConverter::Encoding encoding = QStringConverter::Utf8);

} // namespace soravel::metadata
