/*
 * Reads four common text tags and the first embedded picture of an audio file through TagLib. Both
 * readers first ask is_audio_file, then go one of two ways: a .dsf path through DsfFile, which
 * finds the ID3v2 tag itself, and other paths through TagFile, where TagLib chooses the format.
 * For a picture, cover_of finds the concrete file class and passes the matching tag to a helper
 * for that tag format. The file objects are locals that own their tags, so results are copied out
 * before the objects go. An exception while opening or reading becomes an empty result.
 */
#include "metadata/filetags.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <QFileInfo>

#include <array>
#include <memory>

namespace soravel::metadata {

namespace {

// Goes by the name alone; DsfFile checks the content afterwards and leaves its tag null if the
// header does not match.
bool is_dsf(const QString& path)
{
    return path.endsWith(QLatin1StringView(".dsf"), Qt::CaseInsensitive);
}

// The name TagLib opens a path by.
class LocalName {
public:
    explicit LocalName(const QString& path)
#ifdef Q_OS_WIN
        : m_path(path)
#else
        : m_name(QFile::encodeName(path))
#endif
    {
    }

    // The pointer leads into the member string, so it is valid only while this LocalName lives.
    TagLib::FileName name() const
    {
#ifdef Q_OS_WIN
        // wchar_t is 16 bits wide on Windows, so the null-terminated UTF-16 buffer can be passed
        // as it is.
        return reinterpret_cast<const wchar_t*>(m_path.utf16());
#else
        return m_name.constData();
#endif
    }

private:
#ifdef Q_OS_WIN
    QString m_path;
#else
    QByteArray m_name;
#endif
};

// Opens without reading the audio properties: only the tags are wanted. TagLib picks the format
// by the extension, and by the content where the extension names none it knows (".alac" is an
// MP4 container).
class TagFile {
public:
    explicit TagFile(const QString& path) : m_local(path), m_ref(m_local.name(), false) {}

    // The file belongs to m_ref: the pointer must not outlive this TagFile. Null means that TagLib
    // could not open the path or found no format for it.
    TagLib::File* file() const
    {
        return m_ref.isNull() ? nullptr : m_ref.file();
    }

private:
    // Must stay declared before m_ref: members are built in declaration order, and m_ref is built
    // from the name held here.
    LocalName m_local;
    TagLib::FileRef m_ref;
};

// A DSF file keeps all its tags in one ID3v2 tag at the offset its header names. The TagLib
// Debian ships does not know DSF, so the file is opened as plain bytes and the tag read from there.
class DsfFile : public TagLib::File {
public:
    // The temporary LocalName lives until the delegated constructor has returned, so the name is
    // still valid while the file is being opened.
    explicit DsfFile(const QString& path) : DsfFile(LocalName(path)) {}

    // Null when the file is no DSF or has no tag.
    const TagLib::ID3v2::Tag* id3v2() const { return m_tag.get(); }

    // The three overrides are required by TagLib::File. The tag is null unless the constructor
    // found one, and save() writes nothing and reports failure.
    TagLib::Tag* tag() const override { return m_tag.get(); }
    TagLib::AudioProperties* audioProperties() const override { return nullptr; }
    bool save() override { return false; }

private:
    static constexpr unsigned int HEADER_SIZE = 28;         // "DSD " chunk
    static constexpr unsigned int METADATA_POINTER_AT = 20; // 64-bit little-endian offset

    // Each early return leaves m_tag null, which the callers take as a file without tags.
    explicit DsfFile(const LocalName& local) : TagLib::File(local.name())
    {
        if (!isOpen())
            return;
        // A truncated file gives a shorter block. Checking the size first guarantees that the
        // eight offset bytes, 20 to 27, are there to be read.
        const TagLib::ByteVector header = readBlock(HEADER_SIZE);
        if (header.size() != HEADER_SIZE || !header.startsWith("DSD "))
            return;
        // The false selects least significant byte first: the bytes 00 10 00 00 00 00 00 00 give
        // 4096.
        const long long offset = header.toLongLong(METADATA_POINTER_AT, false);
        // Zero means no tag; anything past the end is a damaged header.
        if (offset < HEADER_SIZE || offset >= static_cast<long long>(length()))
            return;
        // The tag is parsed through this file object, which is already open because the base class
        // was built first.
        m_tag = std::make_unique<TagLib::ID3v2::Tag>(this, static_cast<long>(offset));
    }

    // As a member of the derived class it is destroyed before the TagLib::File base that it was
    // built on.
    std::unique_ptr<TagLib::ID3v2::Tag> m_tag;
};

// Makes a deep copy, so the result stays valid after the TagLib object that held the bytes is
// gone.
QByteArray to_bytes(const TagLib::ByteVector& data)
{
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// Takes the first APIC frame that holds bytes, whatever kind of picture it declares. A null tag is
// allowed and gives no picture, so callers need not check.
std::optional<QByteArray> first_attached_picture(const TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return std::nullopt;
    const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
    const auto it = frames.find("APIC");
    if (it == frames.end())
        return std::nullopt;
    for (const TagLib::ID3v2::Frame* frame : it->second) {
        // The list holds base-class frames, so the cast both reaches the picture data and skips a
        // frame that TagLib stored as another class.
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture && !picture->picture().isEmpty())
            return to_bytes(picture->picture());
    }
    return std::nullopt;
}

// Serves both the FLAC picture blocks and the pictures of a Vorbis comment, since TagLib gives the
// two as the same list type. Null and empty entries are passed over.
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

std::optional<QByteArray> first_picture(const TagLib::ASF::Tag* tag)
{
    if (!tag)
        return std::nullopt;
    const TagLib::ASF::AttributeListMap& attributes = tag->attributeListMap();
    const auto it = attributes.find("WM/Picture");
    if (it == attributes.end())
        return std::nullopt;
    for (const TagLib::ASF::Attribute& attribute : it->second) {
        // An attribute under this name may hold something other than a picture; isValid() sorts
        // those out.
        const TagLib::ASF::Picture picture = attribute.toPicture();
        if (picture.isValid() && !picture.picture().isEmpty())
            return to_bytes(picture.picture());
    }
    return std::nullopt;
}

// An APE "Cover Art (...)" item holds a file name, a NUL and the image; the front cover first.
std::optional<QByteArray> first_cover(const TagLib::APE::Tag* tag)
{
    if (!tag)
        return std::nullopt;
    const TagLib::APE::ItemListMap& items = tag->itemListMap();
    // Gives the image part of one item, or nothing for a text item, a missing NUL or an empty
    // image.
    const auto image_of = [](const TagLib::APE::Item& item) -> std::optional<QByteArray> {
        if (item.type() != TagLib::APE::Item::Binary)
            return std::nullopt;
        const TagLib::ByteVector data = item.binaryData();
        const int end_of_name = data.find('\0');
        // With "a.jpg", a NUL and the image, end_of_name is 5 and the image starts at 6. A size of
        // exactly 6 means nothing follows the NUL. The negative case must be tested before the
        // cast to unsigned.
        if (end_of_name < 0 || static_cast<unsigned int>(end_of_name) + 1 >= data.size())
            return std::nullopt;
        return to_bytes(data.mid(static_cast<unsigned int>(end_of_name) + 1));
    };
    // TagLib keeps APE item keys in upper case, so the names searched for are upper case too.
    if (const auto front = items.find("COVER ART (FRONT)"); front != items.end()) {
        if (auto image = image_of(front->second))
            return image;
    }
    // Falls back to the other cover items in key order. A front cover that gave no image is met
    // again here and is skipped again.
    for (const auto& [key, item] : items) {
        if (key.startsWith("COVER ART"))
            if (auto image = image_of(item))
                return image;
    }
    return std::nullopt;
}

// The file must not be null: the last test calls file->tag(). The concrete class decides where to
// look, because TagLib's general tag interface does not lead to each format's picture store.
std::optional<QByteArray> cover_of(TagLib::File* file)
{
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file))
        return first_attached_picture(mpeg->ID3v2Tag());
    if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return wav->hasID3v2Tag() ? first_attached_picture(wav->ID3v2Tag()) : std::nullopt;
    if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return aiff->hasID3v2Tag() ? first_attached_picture(aiff->tag()) : std::nullopt;
    if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        // The picture blocks come first; the Vorbis comment is searched only when they yield
        // nothing. hasXiphComment() guards the second step because xiphComment() can return null.
        if (auto picture = first_picture(flac->pictureList()))
            return picture;
        if (flac->hasXiphComment())
            return first_picture(flac->xiphComment()->pictureList());
        return std::nullopt;
    }
    if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file))
        return first_cover(mp4->tag());
    if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file))
        return first_picture(asf->tag());
    // APETag() returns null for a file without an APE tag, which first_cover accepts. The same
    // holds for the next two formats.
    if (auto* ape = dynamic_cast<TagLib::APE::File*>(file))
        return first_cover(ape->APETag());
    if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file))
        return first_cover(wavpack->APETag());
    if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file))
        return first_cover(mpc->APETag());
    // Ogg Vorbis, Opus and Ogg FLAC keep their pictures in the Vorbis comment.
    if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag()))
        return first_picture(xiph->pictureList());
    return std::nullopt;
}

} // namespace

// The suffix is what follows the last dot, so "a.b.FLAC" counts as flac. The file system is asked
// only once the suffix is known, because the final test stops at a false known.
bool is_audio_file(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    bool known = false;
    for (const QLatin1StringView audio : AUDIO_FILE_SUFFIXES)
        known = known || suffix.compare(audio, Qt::CaseInsensitive) == 0;
    // isFile() follows links and is false for directories, devices, fifos and sockets.
    return known && info.isFile();
}

// Gives either the tags found or, after an exception, an empty map; a partly filled map is never
// returned.
QVariantMap read_file_tags(const QString& path)
{
    QVariantMap tags;
    if (!is_audio_file(path))
        return tags;
    try {
        TagLib::PropertyMap properties;
        if (is_dsf(path)) {
            const DsfFile dsf(path);
            if (!dsf.id3v2())
                return tags;
            // The properties are copied into the outer variable, so they remain usable after the
            // file object goes out of scope.
            properties = dsf.id3v2()->properties();
        } else {
            const TagFile tag_file(path);
            TagLib::File* file = tag_file.file();
            if (!file)
                return tags;
            properties = file->properties();
        }
        // TagLib's property names are the same across tag formats, so one table serves them all.
        // The right-hand names are the keys that candidates_from_tags reads.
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
            // to8Bit(true) gives UTF-8, which is what fromStdString expects; without the true,
            // letters outside Latin-1 would be lost. A value of blanks only is trimmed to nothing
            // and left out.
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
        // The temporary DsfFile lives until the end of the whole return expression, so its tag is
        // still there while the picture is copied.
        if (is_dsf(path))
            return first_attached_picture(DsfFile(path).id3v2());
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
