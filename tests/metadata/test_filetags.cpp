/*
 * Checks read_file_tags and read_cover_art on files written to a temporary directory and tagged
 * there, mostly through TagLib. The FORMATS table pairs each extension with a function that makes
 * untagged audio bytes and with functions that set tags and embed a picture, so a single test body
 * takes all formats through the same steps: write, read nothing, tag, embed, read back. The
 * helpers finish saving before they return, so the readers work from what is on disk. The other
 * tests cover blank values, several pictures and paths that must give nothing.
 */
#include "metadata/filetags.h"

#include "metadata/audio_fixtures.h"
#include "printers.h"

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
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Readable failure output for tag maps and picture bytes.
static void PrintTo(const QVariantMap& map, std::ostream* os)
{
    *os << '{';
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        *os << (it == map.cbegin() ? "" : ", ") << it.key().toStdString() << ": \""
            << it.value().toString().toStdString() << '"';
    *os << '}';
}

// The cut applies to the spaced hex text, which takes three characters a byte, so at most the
// first sixteen bytes are shown.
static void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << bytes.size() << " bytes: " << bytes.toHex(' ').left(48).toStdString();
}

using namespace soravel::metadata;
using namespace Qt::StringLiterals;

namespace {

// Starts like a PNG file but goes on as plain text, so it serves for comparing bytes and not for
// decoding. The explicit lengths are 8 and 17, which gives 25 bytes.
const QByteArray PICTURE = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("cover of the test", 17);

// The length is passed along, so zero bytes inside the data do not end it early.
TagLib::ByteVector to_vector(const QByteArray& bytes)
{
    return TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size()));
}

// The encoding has to be named: TagLib takes a std::string as Latin-1 by default, which would
// garble the accent in "Corazón de oro".
TagLib::String to_tag(const QString& text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// Callers use c_str() on the returned temporary, so that pointer is valid only while the TagLib
// constructor runs.
std::string local_name(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Replaces the file's common tags with "KEY" -> values.
void set_properties(const QString& path, const std::map<QString, QStringList>& values)
{
    // The false skips reading the audio properties, which tagging does not need.
    TagLib::FileRef ref(local_name(path).c_str(), false);
    // A fatal assertion returns from this helper only; the calling test carries on with its next
    // statement.
    ASSERT_FALSE(ref.isNull()) << path.toStdString();
    TagLib::PropertyMap properties;
    for (const auto& [key, list] : values) {
        TagLib::StringList strings;
        for (const QString& value : list)
            strings.append(to_tag(value));
        properties.insert(to_tag(key), strings);
    }
    ref.file()->setProperties(properties);
    ASSERT_TRUE(ref.save()) << path.toStdString();
}

// The caller must pass the frame on to a tag, which then deletes it. MP3, WAV, AIFF and DSF share
// this helper because all four carry ID3v2 tags.
TagLib::ID3v2::AttachedPictureFrame* attached_picture(const QByteArray& data)
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/png");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(to_vector(data));
    return frame;
}

// Handed over in the same way as the ID3v2 frame. FLAC stores it as a metadata block of the file,
// Opus inside its comment.
TagLib::FLAC::Picture* flac_picture(const QByteArray& data)
{
    auto* picture = new TagLib::FLAC::Picture;
    picture->setMimeType("image/png");
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setData(to_vector(data));
    return picture;
}

// Each embeds the picture the way its format does; the file takes ownership of the frame.
bool add_mp3_picture(const QString& path, const QByteArray& data)
{
    TagLib::MPEG::File file(local_name(path).c_str(), false);
    // The true creates the tag if the file has none; without it the call may return null.
    file.ID3v2Tag(true)->addFrame(attached_picture(data));
    return file.save();
}

bool add_wav_picture(const QString& path, const QByteArray& data)
{
    TagLib::RIFF::WAV::File file(local_name(path).c_str(), false);
    file.ID3v2Tag()->addFrame(attached_picture(data));
    return file.save();
}

bool add_aiff_picture(const QString& path, const QByteArray& data)
{
    TagLib::RIFF::AIFF::File file(local_name(path).c_str(), false);
    file.tag()->addFrame(attached_picture(data));
    return file.save();
}

bool add_flac_picture(const QString& path, const QByteArray& data)
{
    TagLib::FLAC::File file(local_name(path).c_str(), false);
    // The picture goes behind those already in the file, which FirstPictureWins depends on.
    file.addPicture(flac_picture(data));
    return file.save();
}

bool add_m4a_picture(const QString& path, const QByteArray& data)
{
    TagLib::MP4::File file(local_name(path).c_str(), false);
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, to_vector(data)));
    // Setting the item replaces the whole cover list, so the file ends up with this one cover.
    file.tag()->setItem("covr", covers);
    return file.save();
}

bool add_opus_picture(const QString& path, const QByteArray& data)
{
    TagLib::Ogg::Opus::File file(local_name(path).c_str(), false);
    file.tag()->addPicture(flac_picture(data));
    return file.save();
}

bool add_wma_picture(const QString& path, const QByteArray& data)
{
    TagLib::ASF::File file(local_name(path).c_str(), false);
    TagLib::ASF::Picture picture;
    picture.setMimeType("image/png");
    picture.setType(TagLib::ASF::Picture::FrontCover);
    picture.setPicture(to_vector(data));
    file.tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
    return file.save();
}

// Monkey's Audio, WavPack and Musepack: an APE binary item, a file name then the image.
template <typename File> bool add_ape_picture(const QString& path, const QByteArray& data)
{
    File file(local_name(path).c_str(), false);
    // The length 10 covers the nine characters of the name and its terminating zero, which marks
    // where the image begins.
    const TagLib::ByteVector value = TagLib::ByteVector("cover.png", 10) + to_vector(data);
    // The last argument marks the item as binary; otherwise its bytes would be stored as text.
    file.APETag(true)->setItem("Cover Art (Front)",
                               TagLib::APE::Item("Cover Art (Front)", value, true));
    return file.save();
}

// A DSF file's tags are one ID3v2 tag at the end that its header points to; the TagLib tests build
// with cannot write DSF, so the tag is rendered here and the header updated by hand.
void edit_dsf_tag(const QString& path, const std::function<void(TagLib::ID3v2::Tag&)>& edit)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The tag pointer occupies bytes 20 to 27, so anything shorter cannot be read below.
    ASSERT_GE(bytes.size(), 28);
    // The pointer is little-endian, so it is built from the highest byte down: 00 01 followed by
    // six zero bytes gives 256. The cast to unsigned char keeps bytes above 127 from turning
    // negative. Zero means that the file has no tag yet.
    qsizetype offset = 0;
    for (int i = 7; i >= 0; --i)
        offset = (offset << 8) | static_cast<unsigned char>(bytes[20 + i]);
    const QByteArray audio = offset == 0 ? bytes : bytes.left(offset);
    TagLib::ByteVector old_tag = offset == 0 ? TagLib::ByteVector() : to_vector(bytes.mid(offset));
    // The old tag is presented to TagLib as an MPEG file in memory, so its frames are parsed and
    // survive the edit. That is how a picture can be added after the text tags. The stream is
    // declared before the reader because the reader keeps using it.
    TagLib::ByteVectorStream stream(old_tag);
    TagLib::MPEG::File reader(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    edit(*reader.ID3v2Tag(true));
    const TagLib::ByteVector rendered = reader.ID3v2Tag()->render();

    QByteArray out = audio;
    QByteArray numbers;
    // The total file size comes first, then the offset of the tag: 100 bytes of audio and a tag of
    // 50 give 150 and 100.
    audio_fixtures::put_le(numbers, static_cast<std::uint64_t>(audio.size()) + rendered.size(), 8);
    audio_fixtures::put_le(numbers, static_cast<std::uint64_t>(audio.size()), 8);
    // Sixteen bytes replace sixteen, so the audio does not move and the offset stays right.
    out.replace(12, 16, numbers);
    out.append(rendered.data(), static_cast<qsizetype>(rendered.size()));
    ASSERT_TRUE(audio_fixtures::write_file(path, out));
}

// Has the signature of set_properties, so that the dsf row of FORMATS can name it instead.
void set_dsf_properties(const QString& path, const std::map<QString, QStringList>& values)
{
    edit_dsf_tag(path, [&values](TagLib::ID3v2::Tag& tag) {
        TagLib::PropertyMap properties;
        for (const auto& [key, list] : values) {
            TagLib::StringList strings;
            for (const QString& value : list)
                strings.append(to_tag(value));
            properties.insert(to_tag(key), strings);
        }
        tag.setProperties(properties);
    });
}

bool add_dsf_picture(const QString& path, const QByteArray& data)
{
    edit_dsf_tag(path, [&data](TagLib::ID3v2::Tag& tag) { tag.addFrame(attached_picture(data)); });
    // edit_dsf_tag returns nothing because its fatal assertions require that, so success is read
    // from the test state. An earlier fatal failure in the same test also gives false.
    return !::testing::Test::HasFatalFailure();
}

// The members are plain function pointers. A bare function takes no arguments, so mp3_bytes and
// opus_bytes are wrapped in lambdas without captures, which convert to such a pointer.
struct Format {
    const char* suffix;
    QByteArray (*bare)();
    bool (*add_picture)(const QString&, const QByteArray&);
    // Used by the rows that name no function of their own, which is all but dsf.
    void (*set_tags)(const QString&, const std::map<QString, QStringList>&) = set_properties;
};

// Every extension in AUDIO_FILE_SUFFIXES, so that no accepted format goes unread.
const Format FORMATS[] = {
    {"mp3", [] { return audio_fixtures::mp3_bytes(); }, add_mp3_picture},
    {"wav", audio_fixtures::wav_bytes, add_wav_picture},
    {"aiff", audio_fixtures::aiff_bytes, add_aiff_picture},
    {"aif", audio_fixtures::aiff_bytes, add_aiff_picture},
    {"aifc", audio_fixtures::aifc_bytes, add_aiff_picture},
    {"flac", audio_fixtures::flac_bytes, add_flac_picture},
    {"m4a", audio_fixtures::m4a_bytes, add_m4a_picture},
    {"mp4", audio_fixtures::m4a_bytes, add_m4a_picture},
    // Apple Lossless is an MP4 container; TagLib knows it by its content, not its extension.
    {"alac", audio_fixtures::m4a_bytes, add_m4a_picture},
    {"opus", [] { return audio_fixtures::opus_bytes(); }, add_opus_picture},
    {"wma", audio_fixtures::wma_bytes, add_wma_picture},
    {"ape", audio_fixtures::monkeys_audio_bytes, add_ape_picture<TagLib::APE::File>},
    {"wv", audio_fixtures::wavpack_bytes, add_ape_picture<TagLib::WavPack::File>},
    {"mpc", audio_fixtures::musepack_bytes, add_ape_picture<TagLib::MPC::File>},
    {"dsf", audio_fixtures::dsf_bytes, add_dsf_picture, set_dsf_properties},
};

// Each test gets its own fixture object and so its own directory, which is removed with it; file
// names can repeat between tests.
class FileTags : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        // A fatal assertion is not allowed in a function that returns a value, so a failed write
        // is recorded and the path is returned anyway.
        const QString file = path(name);
        EXPECT_TRUE(audio_fixtures::write_file(file, bytes)) << file.toStdString();
        return file;
    }

    // An MP3 with a full set of tags and a cover, for the cases that must not be read.
    QString tagged_mp3(const QString& name) const
    {
        const QString file = write(name, audio_fixtures::mp3_bytes());
        set_properties(file, {{u"ARTIST"_s, {u"Francisco Canaro"_s}}});
        EXPECT_TRUE(add_mp3_picture(file, PICTURE));
        return file;
    }

    QTemporaryDir m_dir;
};

TEST_F(FileTags, EveryFormatGivesItsTagsAndCover)
{
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(format.suffix);
        const QString file = write(u"track."_s + QLatin1String(format.suffix), format.bare());

        // The untagged file has to give nothing, so whatever is read later must come from the tags
        // set here.
        EXPECT_TRUE(read_file_tags(file).isEmpty());
        EXPECT_FALSE(read_cover_art(file).has_value());

        // The comma must come back as written: an artist is neither split nor reordered.
        format.set_tags(file, {{u"ARTIST"_s, {u"Modelo, Juan"_s}}});
        EXPECT_EQ(read_file_tags(file), (QVariantMap{{u"artist"_s, u"Modelo, Juan"_s}}));

        // Of the two genres only the first is reported, DATE comes back under the key
        // release_date, and ALBUM is left out. This call also replaces the artist set before.
        format.set_tags(file, {{u"GENRE"_s, {u"Vals"_s, u"Tango"_s}},
                               {u"DATE"_s, {u"1942-05-12"_s}},
                               {u"TITLE"_s, {u"Corazón de oro"_s}},
                               {u"ARTIST"_s, {u"Francisco Canaro"_s}},
                               {u"ALBUM"_s, {u"Not asked for"_s}}});
        // The picture goes in after the text tags, so the comparison below also shows that
        // embedding it has kept them.
        ASSERT_TRUE(format.add_picture(file, PICTURE));

        EXPECT_EQ(read_file_tags(file), (QVariantMap{{u"genre"_s, u"Vals"_s},
                                                     {u"release_date"_s, u"1942-05-12"_s},
                                                     {u"title"_s, u"Corazón de oro"_s},
                                                     {u"artist"_s, u"Francisco Canaro"_s}}));
        EXPECT_EQ(read_cover_art(file), PICTURE);
    }
}

TEST_F(FileTags, EmptyValuesAreLeftOut)
{
    // The comments are given as raw KEY=value text, which can hold an empty value. A genre of
    // three spaces counts as empty too.
    const QString file =
        write(u"blank.opus"_s, audio_fixtures::opus_bytes({u"TITLE="_s, u"GENRE=   "_s, u"DATE="_s,
                                                           u"ARTIST=Juan Modelo"_s}));
    EXPECT_EQ(read_file_tags(file), (QVariantMap{{u"artist"_s, u"Juan Modelo"_s}}));
}

TEST_F(FileTags, FirstPictureWins)
{
    const QString file = write(u"two.flac"_s, audio_fixtures::flac_bytes());
    ASSERT_TRUE(add_flac_picture(file, PICTURE));
    // Both pictures are marked as front cover, so their type cannot decide and only their order is
    // left.
    ASSERT_TRUE(add_flac_picture(file, "second picture"_ba));
    EXPECT_EQ(read_cover_art(file), PICTURE);
}

// Paths from a DJ database are opened only when they name a regular file with an audio
// extension; an upper-case extension and a link to such a file still count.
TEST_F(FileTags, OnlyRegularAudioFilesAreRead)
{
    const QString mp3 = tagged_mp3(u"source.mp3"_s);
    // Makes sure that the source really has readable tags; otherwise the copies that must give
    // nothing would pass for the wrong reason.
    ASSERT_EQ(read_file_tags(mp3).value(u"artist"_s), u"Francisco Canaro"_s);
    ASSERT_TRUE(QFile::copy(mp3, path(u"LOUD.MP3"_s)));
    // TagLib reads .mp2 as MPEG audio: only the extension check keeps it out.
    ASSERT_TRUE(QFile::copy(mp3, path(u"other.mp2"_s)));
    ASSERT_TRUE(QFile::copy(mp3, path(u"notes.txt"_s)));
    // A directory with an audio extension, to show that the name alone is not enough.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"album.mp3"_s));
    // The extension is accepted but the content is not FLAC, so this one has to fail while being
    // parsed.
    write(u"noise.flac"_s, QByteArray(4096, 'x'));
    write(u"empty.wav"_s, QByteArray());
#ifdef Q_OS_UNIX
    ASSERT_TRUE(QFile::link(mp3, path(u"link.mp3"_s)));
    // Opening a fifo would block until a writer appears.
    ASSERT_EQ(mkfifo(QFile::encodeName(path(u"stream.mp3"_s)).constData(), 0600), 0);
#endif

    struct Case {
        QString name;
        bool readable;
    };
    // Here missing.mp3 is the one name that is not created above.
    const Case cases[] = {
        {u"LOUD.MP3"_s, true},
#ifdef Q_OS_UNIX
        {u"link.mp3"_s, true},    {u"stream.mp3"_s, false},
#endif
        {u"other.mp2"_s, false},  {u"notes.txt"_s, false},  {u"album.mp3"_s, false},
        {u"noise.flac"_s, false}, {u"empty.wav"_s, false},  {u"missing.mp3"_s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QVariantMap tags = read_file_tags(path(c.name));
        const std::optional<QByteArray> cover = read_cover_art(path(c.name));
        if (c.readable) {
            EXPECT_EQ(tags, (QVariantMap{{u"artist"_s, u"Francisco Canaro"_s}}));
            EXPECT_EQ(cover, PICTURE);
        } else {
            // A path that is refused or cannot be parsed gives empty results, the same as a file
            // without tags.
            EXPECT_TRUE(tags.isEmpty());
            EXPECT_FALSE(cover.has_value());
        }
    }
    // An empty path behaves like a missing file in both functions.
    EXPECT_TRUE(read_file_tags(QString()).isEmpty());
    EXPECT_FALSE(read_cover_art(QString()).has_value());
}

} // namespace
