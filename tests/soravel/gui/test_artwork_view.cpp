/*
 * Tests the path from an orchestra's name to the picture in the display: file names become group
 * keys, the best matching group gives the photos, and ArtworkView picks one or takes the cover
 * inside the audio file, in the configured order. Photos and covers are plain images of two
 * colours, so one pixel tells which was shown. The view reads pictures in the background, so its
 * tests wait through settle() or shown() before they judge. The MP3 files with covers are put
 * together here byte by byte.
 */
#include "soravel/gui/display/views/artwork_view.h"

#include "metadata/audio_fixtures.h"
#include "metadata/similarity.h"
#include "printers.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "test_files.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using soravel::AppBus;
using soravel::Config;
using soravel::ResolvedTrack;
using soravel::gui::artwork_group_key;
using soravel::gui::ArtworkView;
using soravel::gui::find_orchestra_images;
using soravel::gui::normalize_artwork_name;

namespace {

// The pictures are stored as PNG, which is lossless, so exact comparison with these two colours
// works after reading.
const QColor PHOTO_COLOUR(200, 30, 30);
const QColor COVER_COLOUR(30, 30, 200);

QImage solid_image(QSize size, const QColor& colour)
{
    // A format without alpha makes every pixel opaque, which is also what QColor::rgb() returns.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray png_bytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Appends the lowest `bytes` bytes, the highest of them first: 300 in 4 bytes becomes 00 00 01 2c.
// `bytes` may be at most 4, as a shift by 32 bits or more is undefined for a quint32.
void put_be(QByteArray& out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// An ID3v2.3 tag holding one front-cover picture, in front of a short silent MP3 stream.
QByteArray mp3_with_picture(const QByteArray& picture)
{
    QByteArray frame;
    frame.append('\0'); // Latin-1 text
    frame.append("image/png");
    frame.append('\0');
    frame.append('\x03'); // front cover
    frame.append('\0');   // empty description
    frame.append(picture);

    QByteArray body("APIC");
    // ID3v2.3 stores a frame's size as a plain big-endian number without the frame header, unlike
    // the tag size below.
    put_be(body, static_cast<quint32>(frame.size()), 4);
    body.append(2, '\0'); // frame flags
    body.append(frame);

    QByteArray tag("ID3");
    // Major version 3, revision 0, no tag flags.
    tag.append('\x03');
    tag.append('\0');
    tag.append('\0');
    // The tag size leaves out the tag's own ten-byte header, so only the body counts.
    const auto size = static_cast<quint32>(body.size());
    // Each byte carries seven bits and keeps its top bit clear, so no size byte can look like an
    // MPEG sync mark: 300 becomes 0, 0, 2, 44, as 2 * 128 + 44 = 300.
    for (int shift : {21, 14, 7, 0}) // sync-safe size
        tag.append(static_cast<char>((size >> shift) & 0x7f));
    return tag + body + audio_fixtures::mp3_bytes();
}

// The image must not be null, so shown() asks has_image() first.
QRgb centre_pixel(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

// Stands in the global namespace, like QRect itself, because GoogleTest finds it by
// argument-dependent lookup. Without it a failed comparison would print raw bytes.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << '(' << r.x() << ", " << r.y() << ") " << r.width() << 'x' << r.height();
}

TEST(ArtworkNames, NormalisesNamesAndGroupsFilesByKey)
{
    struct Case {
        QString file_name;
        QString key;
    };
    // A closing number is dropped only when a separator and some other text come before it:
    // "Ejemplo2" keeps its digit and "7" stays, as nothing else would be left. Only the last
    // suffix goes, so the inner dots of "Ejemplo.y.Otro.jpeg" turn into blanks. Accents and
    // full-width letters are folded to plain ones, and a name made of separators alone gives an
    // empty key.
    const Case cases[] = {
        {u"Orquesta Ejemplo.jpg"_s, u"orquesta ejemplo"_s},
        {u"Orquesta Ejemplo 2.jpg"_s, u"orquesta ejemplo"_s},
        {u"orquesta-ejemplo 3.png"_s, u"orquesta ejemplo"_s},
        {u"Orquesta Ejemplo   12.JPG"_s, u"orquesta ejemplo"_s},
        {u"7.jpg"_s, u"7"_s},
        {u"Ejemplo2.jpg"_s, u"ejemplo2"_s},
        {u"Orquesta Típica Ñandú.webp"_s, u"orquesta tipica nandu"_s},
        // A closing number reads as an index, even a year.
        {u"  D'Ejemplo, Juan (1941)!.gif"_s, u"d ejemplo juan"_s},
        {u"Ｅｊｅｍｐｌｏ.png"_s, u"ejemplo"_s},
        {u"Ejemplo.y.Otro.jpeg"_s, u"ejemplo y otro"_s},
        {u"___.png"_s, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name.toStdString());
        EXPECT_EQ(artwork_group_key(c.file_name), c.key);
    }
    // Unlike the long dash here, an ASCII hyphen turns into a blank, as "orquesta-ejemplo 3.png"
    // shows above.
    EXPECT_EQ(normalize_artwork_name(u"  ORQUESTA  Típica—Ejemplo 2 "_s),
              u"orquesta tipicaejemplo 2"_s)
        << "a dropped non-ASCII character joins its neighbours; digits stay";
}

class OrchestraImagesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes PNG data whatever the suffix says, since these tests search by name. Missing parent
    // folders are made, so a name may contain a subfolder.
    QString image(const QString& name, QSize size = {8, 8}, const QColor& colour = PHOTO_COLOUR)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(solid_image(size, colour).save(path, "PNG")) << path.toStdString();
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(OrchestraImagesTest, FindsEveryFileOfTheBestGroup)
{
    const QString first = image(u"Orquesta Ejemplo.jpg"_s);
    const QString second = image(u"Orquesta Ejemplo 2.jpg"_s);
    const QString upper = image(u"Orquesta Ejemplo 4.JPG"_s);
    // From here on come entries that must stay out of the group: a photo with another name, one in
    // a subfolder, a folder named like a photo and a text file with a matching name.
    image(u"Otra Orquesta Distinta.png"_s);
    image(u"sub/Orquesta Ejemplo 5.jpg"_s);
    QDir(dir.path()).mkdir(u"Orquesta Ejemplo 3.jpg"_s);
    write_file(dir.filePath(u"Orquesta Ejemplo.txt"_s), "not an image");
    // A blank sorts before a dot, so the numbered files come before the plain one.
    const QStringList group = {second, upper, first}; // sorted by path

    struct Case {
        QString orchestra;
        QStringList expected;
    };
    // Case, accents and punctuation make no difference to the match. A name with no letters left
    // after normalising finds nothing, just like an empty one.
    const Case cases[] = {
        {u"ORQUESTA EJEMPLO"_s, group},
        {u"Orquésta Ejémplo"_s, group},
        {u"orquesta-ejemplo!"_s, group},
        {u"Otra Orquesta Distinta"_s, {dir.filePath(u"Otra Orquesta Distinta.png"_s)}},
        {u"Zzyzx Wqvbk"_s, {}},
        {QString(), {}},
        {u"¡¿—?!"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orchestra.toStdString());
        EXPECT_EQ(find_orchestra_images(dir.path(), c.orchestra), c.expected);
    }
}

TEST_F(OrchestraImagesTest, HiddenFilesAreNoPhotos)
{
    // The only file that may be found. The hidden ones carry image suffixes and matching names,
    // and one is a readable picture, so suffix and score alone would let them in.
    const QString photo = image(u"Orquesta Ejemplo.jpg"_s);
    // What macOS leaves beside a photo copied to a foreign disk, and a hidden copy.
    write_file(dir.filePath(u"._Orquesta Ejemplo.jpg"_s), QByteArray("\0\5\26\7 AppleDouble", 17));
    image(u".Orquesta Ejemplo 2.png"_s);
    image(u".hidden/Orquesta Ejemplo 3.png"_s);
    EXPECT_EQ(find_orchestra_images(dir.path(), u"Orquesta Ejemplo"_s), QStringList{photo});
}

TEST_F(OrchestraImagesTest, UnusableFoldersGiveNoImages)
{
    const QString photo = image(u"Orquesta Ejemplo.jpg"_s);
    QTemporaryDir empty;
    QTemporaryDir only_text;
    write_file(only_text.filePath(u"Orquesta Ejemplo.txt"_s), "text");
    // QDir takes an empty path for the current directory, so an unset folder needs its own case.
    // `photo` is a file passed where a folder belongs.
    const QString folders[] = {QString(), dir.filePath(u"missing"_s), photo, empty.path(),
                               only_text.path()};
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(find_orchestra_images(folder, u"Orquesta Ejemplo"_s).isEmpty());
    }
}

TEST_F(OrchestraImagesTest, EqualScoresGoToTheFirstGroupByPath)
{
    const QString first = image(u"ejemplo x.jpg"_s);
    image(u"ejemplo y.jpg"_s);
    // The test means something only if the scores really tie. "x" and "y" are no numbers, so the
    // two files form separate groups.
    ASSERT_EQ(soravel::metadata::wratio(u"ejemplo"_s, u"ejemplo x"_s),
              soravel::metadata::wratio(u"ejemplo"_s, u"ejemplo y"_s));
    EXPECT_EQ(find_orchestra_images(dir.path(), u"Ejemplo"_s), QStringList{first});
}

TEST_F(OrchestraImagesTest, ABestScoreBelowTheThresholdFindsNothing)
{
    // An abbreviated name ("orq ejemplo") scores about 81.5 against the full one.
    const QString orchestra = u"Orquesta Ejemplo"_s;
    const QString file = image(u"Orq. Ejemplo.jpg"_s);
    // `file` is a full path, so the key must come from the file name alone; folder names in it
    // would move the score out of the range checked below.
    const double score =
        soravel::metadata::wratio(normalize_artwork_name(orchestra), artwork_group_key(file));
    ASSERT_GE(score, 80.0);
    ASSERT_LT(score, 82.0);

    // The default threshold lies above this score. Passing the score itself as the threshold, as
    // the next check does, makes the same file a match.
    EXPECT_TRUE(find_orchestra_images(dir.path(), orchestra).isEmpty());
    EXPECT_EQ(find_orchestra_images(dir.path(), orchestra, score), QStringList{file})
        << "a score equal to the threshold is a match";
}

class ArtworkViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(audio.isValid());
        // Photos and audio files live in separate folders, so the photo search never meets the MP3
        // files.
        config.display.orchestra_images_dir = dir.path();
        config.display.artwork_source = u"orchestra_track"_s;
        view.resize(400, 100);
        view.show(); // a hidden widget gets its resize events only when shown
        view.set_config(&config);
    }

    QString photo(const QString& name, const QColor& colour = PHOTO_COLOUR)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(solid_image({40, 20}, colour).save(path, "PNG")) << path.toStdString();
        return path;
    }

    QString audio_file(const QString& name, const QByteArray& bytes)
    {
        const QString path = audio.filePath(name);
        write_file(path, bytes);
        return path;
    }

    QString covered_mp3()
    {
        return audio_file(u"covered.mp3"_s,
                          mp3_with_picture(png_bytes(solid_image({20, 20}, COVER_COLOUR))));
    }

    // Without a file path the track has no cover to offer, so whatever appears must be a photo.
    static ResolvedTrack track(const QString& orchestra, const QString& file_path = {})
    {
        ResolvedTrack t;
        t.title = u"Un Tango"_s;
        t.orchestra = orchestra;
        t.genre = u"tango"_s;
        t.file_path = file_path;
        return t;
    }

    // Waits for the picture being read in the background.
    void settle() const
    {
        // qWaitFor keeps the event loop running, which a plain sleep would not, so results posted
        // to this thread can arrive. After five seconds the check fails but the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view.loading(); }, 5000));
    }

    // What the pane shows once it has read its picture: "photo", "cover" or "" for nothing.
    std::string shown() const
    {
        settle();
        // With no image the label must be hidden too. If it is not, the returned text equals none
        // of the expected values and names the mismatch in the failure. isVisibleTo() ignores
        // whether the window itself is on screen.
        if (!view.has_image())
            return view.image_label()->isVisibleTo(&view) ? "hidden source, visible label" : "";
        const QRgb pixel = centre_pixel(view.source_image());
        if (pixel == PHOTO_COLOUR.rgb())
            return "photo";
        if (pixel == COVER_COLOUR.rgb())
            return "cover";
        return "other";
    }

    // Members are destroyed in reverse order, so the view goes before the bus and the config it
    // refers to.
    QTemporaryDir dir;
    QTemporaryDir audio;
    Config config;
    AppBus bus;
    ArtworkView view{bus};
};

TEST_F(ArtworkViewTest, SourcesAreTriedInThePreferredOrder)
{
    photo(u"Orquesta Ejemplo.png"_s);
    // Matches by name but cannot be decoded, so a source with a second choice has to move on to
    // the cover.
    write_file(dir.filePath(u"Orquesta Rota.jpg"_s), "not really a picture");
    const QString covered = covered_mp3();
    const QString bare = audio_file(u"bare.mp3"_s, audio_fixtures::mp3_bytes());
    // The tag is well formed and only the picture inside it is damaged. The length of 12 leaves
    // out the literal's closing zero.
    const QString broken =
        audio_file(u"broken.mp3"_s, mp3_with_picture(QByteArray("\x89PNG garbage", 12)));
    const QString stranger = u"Zzyzx Wqvbk"_s;
    const QString orchestra = u"Orquesta Ejemplo"_s;

    struct Case {
        QString source;
        QString orchestra;
        QString file;
        std::string expected;
    };
    // A single source shows nothing when it fails, while a combined one tries its second choice.
    // An unknown setting acts like "orchestra_track".
    const Case cases[] = {
        {u"disabled"_s, orchestra, covered, ""},
        {u"orchestra"_s, orchestra, covered, "photo"},
        {u"orchestra"_s, stranger, covered, ""},
        {u"track"_s, orchestra, covered, "cover"},
        {u"track"_s, orchestra, QString(), ""},
        {u"track"_s, orchestra, bare, ""},
        {u"track"_s, orchestra, broken, ""},
        {u"track"_s, orchestra, audio.filePath(u"missing.mp3"_s), ""},
        {u"orchestra_track"_s, orchestra, covered, "photo"},
        {u"orchestra_track"_s, stranger, covered, "cover"},
        {u"orchestra_track"_s, u"Orquesta Rota"_s, covered, "cover"},
        {u"track_orchestra"_s, orchestra, covered, "cover"},
        {u"track_orchestra"_s, orchestra, bare, "photo"},
        {u"track_orchestra"_s, orchestra, broken, "photo"},
        {u"track_orchestra"_s, stranger, bare, ""},
        {u"something else"_s, orchestra, covered, "photo"},
        {u"something else"_s, stranger, covered, "cover"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString(c.source + u" / "_s + c.orchestra + u" / "_s + c.file).toStdString());
        config.display.artwork_source = c.source;
        // Forgets the photo kept from the case before, so that each case makes its own search.
        view.reset_cache();
        view.update_from_track(track(c.orchestra, c.file));
        EXPECT_EQ(shown(), c.expected);
        // The label is checked apart from the image, as an empty pane must hide it.
        EXPECT_EQ(view.image_label()->isVisibleTo(&view), !c.expected.empty());
    }
}

TEST_F(ArtworkViewTest, ABestScoreBelowTheThresholdFallsBackToTheCover)
{
    photo(u"Orq. Ejemplo.png"_s); // scores about 81.5 against "orquesta ejemplo"
    // A related photo exists, but the search rejects it, so the order "orchestra_track" from SetUp
    // goes on to the cover.
    view.update_from_track(track(u"Orquesta Ejemplo"_s, covered_mp3()));
    EXPECT_EQ(shown(), "cover");
}

TEST_F(ArtworkViewTest, WithoutAConfigNothingIsShown)
{
    photo(u"Orquesta Ejemplo.png"_s);
    // Uses the same bus as the fixture's view but never gets set_config(), although both a photo
    // and a cover are available.
    ArtworkView bare_view(bus);
    bare_view.update_from_track(track(u"Orquesta Ejemplo"_s, covered_mp3()));
    EXPECT_FALSE(bare_view.has_image());
}

TEST_F(ArtworkViewTest, AnOrchestraKeepsItsPhotoUntilTheFileGoes)
{
    const QString first = photo(u"Orquesta Ejemplo.png"_s);
    const QString second = photo(u"Orquesta Ejemplo 2.png"_s);
    view.update_from_track(track(u"ORQUESTA EJEMPLO"_s));
    settle();
    const QString chosen = view.cached_file();
    ASSERT_TRUE(chosen == first || chosen == second) << chosen.toStdString();
    // The first track spelled the name in capitals, so the choice must hold across spellings. With
    // a fresh fair pick each time, 20 rounds would all repeat the first file by a chance of only
    // 2^-20, about one in a million.
    for (int i = 0; i < 20; ++i) {
        view.update_from_track(track(u"Orquesta Ejemplo"_s));
        settle();
        ASSERT_EQ(view.cached_file(), chosen);
    }
    EXPECT_EQ(shown(), "photo");

    // Once the kept file is gone, the next track must search again and find the one photo left.
    ASSERT_TRUE(QFile::remove(chosen));
    view.update_from_track(track(u"Orquesta Ejemplo"_s));
    settle();
    EXPECT_EQ(view.cached_file(), chosen == first ? second : first);
    EXPECT_EQ(shown(), "photo");

    view.reset_cache();
    EXPECT_TRUE(view.cached_file().isEmpty());
}

TEST_F(ArtworkViewTest, EveryPhotoOfTheGroupCanBeChosen)
{
    const QString first = photo(u"Orquesta Ejemplo.png"_s);
    const QString second = photo(u"Orquesta Ejemplo 2.png"_s);
    std::set<QString> chosen;
    // The chance that 64 fair picks all land on one file is 2^-63.
    for (int i = 0; i < 64 && chosen.size() < 2; ++i) {
        // Without the reset the first choice would be kept and the loop could never see the second
        // file.
        view.reset_cache();
        view.update_from_track(track(u"Orquesta Ejemplo"_s));
        settle();
        chosen.insert(view.cached_file());
    }
    EXPECT_EQ(chosen, (std::set<QString>{first, second}));
}

TEST_F(ArtworkViewTest, BusEventsShowAndClearThePicture)
{
    photo(u"Orquesta Ejemplo.png"_s);
    const ResolvedTrack tango = track(u"Orquesta Ejemplo"_s);
    // Names an orchestra that has a photo, so an empty pane after the cortina comes from the event
    // and not from a failed search.
    ResolvedTrack cortina = track(u"Orquesta Ejemplo"_s);
    cortina.is_cortina = true;
    cortina.genre = u"cortina"_s;

    Q_EMIT bus.track_resolved(tango);
    EXPECT_EQ(shown(), "photo");
    Q_EMIT bus.cortina_detected(cortina);
    EXPECT_EQ(shown(), "");
    Q_EMIT bus.track_resolved(tango);
    EXPECT_EQ(shown(), "photo");
    Q_EMIT bus.display_welcome(u"Bienvenidos"_s);
    // This orchestra has no photo, so a view that followed the correction would lose its picture.
    Q_EMIT bus.track_corrected(track(u"Zzyzx Wqvbk"_s));
    EXPECT_EQ(shown(), "photo") << "a welcome text and a correction leave the picture";
    Q_EMIT bus.display_cleared();
    EXPECT_EQ(shown(), "");
    // A new track without any picture has to leave the pane empty, not keep the one before.
    Q_EMIT bus.track_resolved(track(u"Zzyzx Wqvbk"_s));
    EXPECT_EQ(shown(), "");
}

TEST_F(ArtworkViewTest, PrimeStartsFromTheBusState)
{
    photo(u"Orquesta Ejemplo.png"_s);
    ResolvedTrack cortina = track(u"Orquesta Ejemplo"_s);
    cortina.is_cortina = true;

    struct Case {
        const char* name;
        std::optional<ResolvedTrack> last;
        bool last_is_cortina;
        std::string expected;
    };
    const Case cases[] = {
        {"no track yet", std::nullopt, false, ""},
        {"a recording", track(u"Orquesta Ejemplo"_s), false, "photo"},
        {"a cortina", cortina, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view was built on the fixture's bus, so what was sent on this one can reach it only
        // through prime().
        AppBus live;
        if (c.last && c.last_is_cortina)
            Q_EMIT live.cortina_detected(*c.last);
        else if (c.last)
            Q_EMIT live.track_resolved(*c.last);
        // Gives the pane a photo first, so the empty results show that prime() clears it.
        view.update_from_track(track(u"Orquesta Ejemplo"_s)); // something to replace
        view.prime(live);
        EXPECT_EQ(shown(), c.expected);
    }
}

TEST_F(ArtworkViewTest, OpacityFollowsThePreferenceClamped)
{
    ArtworkView fresh(bus);
    // The value before any config is set.
    EXPECT_DOUBLE_EQ(fresh.opacity(), 0.3);
    config.display.bg_opacity = 55;
    fresh.set_config(&config);
    EXPECT_DOUBLE_EQ(fresh.opacity(), 0.55);
    // Fetched once and checked in every round below, so set_opacity() must change this effect and
    // not install a new one.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(fresh.image_label()->graphicsEffect());
    ASSERT_NE(effect, nullptr);

    struct Case {
        int pct;
        double expected;
    };
    // Percentages outside 0 to 100 are clamped to the nearer end before they become a fraction.
    const Case cases[] = {{-10, 0.0}, {0, 0.0}, {42, 0.42}, {100, 1.0}, {250, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pct);
        fresh.set_opacity(c.pct);
        EXPECT_DOUBLE_EQ(fresh.opacity(), c.expected);
        EXPECT_DOUBLE_EQ(effect->opacity(), c.expected);
    }
}

TEST_F(ArtworkViewTest, ScaledPictureIsCentredWithEqualMargins)
{
    struct Case {
        QSize pane;
        QSize picture;
        QRect expected;
    };
    // The picture grows or shrinks to fit, keeping its shape: 40x20 in 400x100 becomes 200x100
    // with (400 - 200) / 2 = 100 on the left, and 800x100 becomes 400x50 with 25 above. In a pane
    // 401 wide the margin of 150.5 is cut to 150.
    const Case cases[] = {
        {{400, 100}, {200, 200}, {150, 0, 100, 100}}, {{400, 100}, {40, 20}, {100, 0, 200, 100}},
        {{400, 100}, {800, 100}, {0, 25, 400, 50}},   {{400, 100}, {400, 100}, {0, 0, 400, 100}},
        {{100, 400}, {200, 200}, {0, 150, 100, 100}}, {{401, 100}, {10, 10}, {150, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << 'x' << c.picture.height() << " in "
                                        << c.pane.width() << 'x' << c.pane.height());
        const QString path = dir.filePath(u"Orquesta Ejemplo.png"_s);
        ASSERT_TRUE(solid_image(c.picture, PHOTO_COLOUR).save(path, "PNG"));
        // Each case overwrites the same file, so the photo kept for this orchestra must be dropped
        // first.
        view.reset_cache();
        // The picture is read at this pane size. The last two cases then change the pane, which
        // tests scaling on a resize without another read.
        view.resize(400, 100);
        view.update_from_track(track(u"Orquesta Ejemplo"_s));
        settle();
        view.resize(c.pane); // a resize scales the picture again
        ASSERT_TRUE(view.has_image());
        EXPECT_EQ(view.source_image().size(), c.picture) << "the source keeps its full size";
        const QLabel* label = view.image_label();
        EXPECT_EQ(label->geometry(), c.expected);
        // The pixmap itself has the final size, so the label has nothing to stretch.
        EXPECT_EQ(label->pixmap().size(), c.expected.size());
        EXPECT_FALSE(label->hasScaledContents());
    }
}

// One unreadable file in a group must not leave its orchestra without a picture: whatever the
// random pick, the pane ends up with a photo that loads.
TEST_F(ArtworkViewTest, AnUnreadablePhotoGivesWayToAnotherOfItsGroup)
{
    write_file(dir.filePath(u"Orquesta Ejemplo.jpg"_s), "cut off during the copy");
    // Holds the eight-byte PNG signature and nothing more, so a look at the file's start would
    // accept it; only decoding shows that it is unreadable.
    write_file(dir.filePath(u"Orquesta Ejemplo 3.png"_s), QByteArray("\x89PNG\r\n\x1a\n", 8));
    const QString good = photo(u"Orquesta Ejemplo 2.png"_s);
    // Repeated because the pick is random: in a single round the good file could be drawn first
    // and the fallback never run.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        view.reset_cache();
        view.update_from_track(track(u"Orquesta Ejemplo"_s));
        ASSERT_EQ(shown(), "photo");
        // The file that was loaded is the one remembered, not the one drawn first.
        ASSERT_EQ(view.cached_file(), good);
    }

    // The chosen photo goes bad during the evening: the next track of the orchestra takes another.
    const QString other = photo(u"Orquesta Ejemplo 4.png"_s);
    // A second good photo in the folder does not change the choice while the kept one still loads.
    view.update_from_track(track(u"Orquesta Ejemplo"_s));
    ASSERT_EQ(shown(), "photo");
    ASSERT_EQ(view.cached_file(), good);
    // The file still exists, so a check for its presence is not enough; the failed read must lead
    // to another photo.
    write_file(good, "overwritten");
    view.update_from_track(track(u"Orquesta Ejemplo"_s));
    EXPECT_EQ(shown(), "photo");
    EXPECT_EQ(view.cached_file(), other);
}

TEST_F(ArtworkViewTest, PhotosAreReadInTheBackgroundAtScreenSize)
{
    const QString path = dir.filePath(u"Orquesta Ejemplo.png"_s);
    ASSERT_TRUE(solid_image({6000, 2000}, PHOTO_COLOUR).save(path, "PNG"));
    view.update_from_track(track(u"Orquesta Ejemplo"_s));
    // Asked before the event loop has run again, so the read cannot have been delivered yet.
    EXPECT_TRUE(view.loading()) << "the GUI thread does not wait for the disk";
    EXPECT_FALSE(view.has_image());
    ASSERT_EQ(shown(), "photo");

    const QScreen* screen = view.screen();
    ASSERT_NE(screen, nullptr);
    // Screen geometry is in logical pixels, and the device pixel ratio turns it into physical
    // ones. On a 1920x1080 screen with ratio 1 the 6000x2000 photo becomes 1920x640.
    const QSize bound = screen->geometry().size() * screen->devicePixelRatio();
    const QSize expected = QSize(6000, 2000).scaled(bound, Qt::KeepAspectRatio);
    EXPECT_EQ(view.source_image().size(), expected);

    // A picture still being read when a cortina arrives never shows up after it.
    view.update_from_track(track(u"Orquesta Ejemplo"_s));
    // The track lacks the cortina flag, so it is the event alone that clears the pane.
    Q_EMIT bus.cortina_detected(track(u"Orquesta Ejemplo"_s));
    EXPECT_EQ(shown(), "");
    // The view may stop loading while the worker still reads. Waiting for the pool and then
    // delivering the posted events gives a late result its chance to arrive before the pane is
    // checked again.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown(), "");
}
