#pragma once

#include "metadata/audio_fixtures.h"

#include <QByteArray>
#include <QString>

// An MP3 file whose ID3v2.3 tag carries a title and an artist (none when empty), for tests that
// import files the way a DJ drops them.
inline QByteArray tagged_mp3(const QString& title, const QString& artist)
{
    auto put_frame = [](QByteArray& out, const char* id, const QString& text) {
        const QByteArray bytes = text.toLatin1();
        const quint32 n = quint32(bytes.size() + 1);
        out.append(id, 4);
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        out.append(2, '\0');
        out.append('\0'); // ISO-8859-1
        out.append(bytes);
    };
    QByteArray frames;
    put_frame(frames, "TIT2", title);
    if (!artist.isEmpty())
        put_frame(frames, "TPE1", artist);
    frames.append(64, '\0');
    const quint32 n = quint32(frames.size());
    QByteArray file("ID3\x03\x00\x00", 6);
    file.append(char((n >> 21) & 0x7f))
        .append(char((n >> 14) & 0x7f))
        .append(char((n >> 7) & 0x7f))
        .append(char(n & 0x7f));
    return file + frames + audio_fixtures::mp3_bytes();
}
