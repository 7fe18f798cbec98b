#include "metadata/filetags.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <QFileInfo>

#include <array>

namespace soravel::metadata {

namespace {

constexpr std::array<QLatin1StringView, 11> AUDIO_SUFFIXES = {
    QLatin1StringView("mp3"), QLatin1StringView("flac"), QLatin1StringView("m4a"),
    QLatin1StringView("mp4"), QLatin1StringView("aac"),  QLatin1StringView("ogg"),
    QLatin1StringView("oga"), QLatin1StringView("opus"), QLatin1StringView("wav"),
    QLatin1StringView("aif"), QLatin1StringView("aiff")};

// A path from a DJ database may name anything; opening a fifo or a device would block or read
// something that is not ours, so only regular files that claim to be audio are handed to TagLib.
bool is_audio_file(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    bool known = false;
    for (const QLatin1StringView audio : AUDIO_SUFFIXES)
        known = known || suffix.compare(audio, Qt::CaseInsensitive) == 0;
    // isFile() follows links and is false for directories, devices, fifos and sockets.
    return known && info.isFile();
}

// Opens without reading the audio properties: only the tags are wanted.
class TagFile {
public:
    explicit TagFile(const QString& path)
#ifdef Q_OS_WIN
        : m_ref(reinterpret_cast<const wchar_t*>(path.utf16()), false)
#else
        : m_name(QFile::encodeName(path)), m_ref(m_name.constData(), false)
#endif
    {
    }

    TagLib::File* file() const
    {
        return m_ref.isNull() ? nullptr : m_ref.file();
    }

private:
#ifndef Q_OS_WIN
    QByteArray m_name;
#endif
    TagLib::FileRef m_ref;
};

QByteArray to_bytes(const TagLib::ByteVector& data)
{
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

std::optional<QByteArray> first_attached_picture(const TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
    const auto it = frames.find("APIC");
    if (it == frames.end())
        return std::nullopt;
    for (const TagLib::ID3v2::Frame* frame : it->second) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture && !picture->picture().isEmpty())
            return to_bytes(picture->picture());
    }
    return std::nullopt;
}

std::optional<QByteArray> first_picture(const TagLib::List<TagLib::FLAC::Picture*>& pictures)
{
    for (const TagLib::FLAC::Picture* picture : pictures) {
        if (picture && !picture->data().isEmpty())
            return to_bytes(picture->data());
    }
    return std::nullopt;
}

std::optional<QByteArray> first_cover(const TagLib::MP4::Tag* tag)
{
    if (!tag || !tag->contains("covr"))
        return std::nullopt;
    const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
    for (const TagLib::MP4::CoverArt& cover : covers) {
        if (!cover.data().isEmpty())
            return to_bytes(cover.data());
    }
    return std::nullopt;
}

std::optional<QByteArray> cover_of(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return first_attached_picture(mpeg->ID3v2Tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->hasID3v2Tag() ? first_attached_picture(wav->ID3v2Tag()) : std::nullopt;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return aiff->hasID3v2Tag() ? first_attached_picture(aiff->tag()) : std::nullopt;
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        if (auto picture = first_picture(flac->pictureList()))
            return picture;
        if (flac->hasXiphComment())
            return first_picture(flac->xiphComment()->pictureList());
        return std::nullopt;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        return first_cover(mp4->tag());
    // Ogg Vorbis, Opus and Ogg FLAC keep their pictures in the Vorbis comment.
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()))
        return first_picture(xiph->pictureList());
    return std::nullopt;
}

} // namespace

QVariantMap read_file_tags(const QString& path)
{
    QVariantMap tags;
    if (!is_audio_file(path))
        return tags;
    try {
        const TagFile tag_file(path);
        TagLib::File* file = tag_file.file();
        if (!file)
            return tags;
        const TagLib::PropertyMap properties = file->properties();
        static const std::array<std::pair<const char*, QLatin1StringView>, 4> KEYS = {{
            {"GENRE", QLatin1StringView("genre")},
            {"DATE", QLatin1StringView("release_date")},
            {"TITLE", QLatin1StringView("title")},
            {"ARTIST", QLatin1StringView("artist")},
        }};
        for (const auto& [tag_key, map_key] : KEYS) {
            const auto it = properties.find(tag_key);
            if (it == properties.end() || it->second.isEmpty())
                continue;
            const QString value = QString::fromStdString(it->second.front().to8Bit(true)).trimmed();
            if (!value.isEmpty())
                tags.insert(map_key, value);
        }
    } catch (...) {
        // A damaged file must not take the resolution down with it.
        tags.clear();
    }
    return tags;
}

std::optional<QByteArray> read_cover_art(const QString& path)
{
    if (!is_audio_file(path))
        return std::nullopt;
    try {
        const TagFile tag_file(path);
        TagLib::File* file = tag_file.file();
        if (!file)
            return std::nullopt;
        return cover_of(file);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace soravel::metadata
