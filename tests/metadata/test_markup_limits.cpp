/*
 * Checks the limits that Scanner puts on XML and HTML before the text may go on: the number of
 * attributes in a tag, the size of a tag and the encodings it accepts. Input is fed to scan() in
 * pieces; each call returns how many of its bytes may be passed on, and once a tag is refused the
 * scanner stays refused and error() holds the reason. Synthetic texts try the bounds and the
 * places where a tag may hide, and real sample files show that ordinary input passes whole.
 * html_encoding_refusal is tested on its own, since it takes a whole page and needs no scanner.
 */
#include "metadata/markup_limits.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

using soravel::metadata::markup::html_encoding_refusal;
using soravel::metadata::markup::MAX_ATTRIBUTES;
using soravel::metadata::markup::MAX_TAG_BYTES;
using soravel::metadata::markup::Scanner;
using soravel::metadata::markup::Syntax;

namespace {

const QString DATA = QStringLiteral(SORAVEL_TEST_DATA_DIR);

// A start tag with `count` attributes written as `glue` joins them ("a1=\"1\"" or bare names).
QByteArray tag_with(int count, bool bare = false)
{
    // Numbering keeps the attribute names distinct: a count of 2 gives <E a0="1" a1="1">, or <E a0
    // a1> when bare. Callers cut off "<E" with mid(2) or "<E " with mid(3) to graft the attributes
    // onto another tag.
    QByteArray tag = "<E";
    for (int i = 0; i < count; ++i)
        tag += " a" + QByteArray::number(i) + (bare ? "" : "=\"1\"");
    return tag + ">";
}

// Writes the little-endian byte order mark and then a zero high byte after each character, which
// is correct for ASCII input alone.
QByteArray utf16le(const QByteArray& ascii)
{
    QByteArray out = "\xff\xfe";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The refusal a scan gives, with the bytes handed over in pieces of `piece` bytes.
QString refusal(Syntax syntax, const QByteArray& bytes, qsizetype piece)
{
    // One scanner sees all the pieces, so its state has to survive a cut anywhere, even inside
    // "<!--". `piece` must be positive or the loop would not advance. Scanning goes on after a
    // refusal, so the reason has to last until the end.
    Scanner scanner(syntax);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        scanner.scan(bytes.mid(at, piece));
    return scanner.error();
}

} // namespace

TEST(MarkupLimits, RefusesOnlyWhatBreaksTheBounds)
{
    // Leaves <R> open, so the cases that use it close it themselves.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<R>";
    const QByteArray many = tag_with(MAX_ATTRIBUTES + 1);
    const QByteArray many_bare = tag_with(MAX_ATTRIBUTES + 1, true);
    struct Case {
        const char* name;
        Syntax syntax;
        QByteArray bytes;
        const char* refused; // part of the reason, or null when the text passes
    };
    // Many cases put a stray quote before an oversized tag: a scanner that took the quote for the
    // start of a value would skip the tag and miss it. Their counterparts hold the same tag inside
    // a comment, CDATA section or entity value, where it is mere text. A value of MAX_TAG_BYTES is
    // over the bound because the tag's name and quotes count as well. The UTF-32 bytes need an
    // explicit length, as they begin with zeros.
    const Case cases[] = {
        {"as many attributes as allowed", Syntax::Xml, xml + tag_with(MAX_ATTRIBUTES) + "</R>",
         nullptr},
        {"one attribute too many", Syntax::Xml, xml + many + "</R>", "more than 256 attributes"},
        {"words inside a value", Syntax::Xml,
         xml + "<E v=\"" + QByteArray(2000, ' ').replace(" ", " w") + "\"/></R>", nullptr},
        {"a long value", Syntax::Xml, xml + "<E v=\"" + QByteArray(1'000'000, 'a') + "\"/></R>",
         nullptr},
        {"a tag over the size bound", Syntax::Xml,
         xml + "<E v=\"" + QByteArray(MAX_TAG_BYTES, 'a') + "\"/></R>", "larger than 1024 KB"},
        {"a comment holding a tag", Syntax::Xml, xml + "<!-- " + many + " --></R>", nullptr},
        {"a CDATA section holding a tag", Syntax::Xml, xml + "<![CDATA[" + many + "]]></R>",
         nullptr},
        {"a quote in a comment of the document type", Syntax::Xml,
         "<!DOCTYPE R [<!-- ' -->]><R>" + many + "'></R>", "more than 256"},
        {"a quote in a processing instruction", Syntax::Xml, xml + "<?pi '?>" + many + "'</R>",
         "more than 256"},
        {"a quote not after =", Syntax::Xml, xml + "<E \"" + many_bare.mid(2) + "\"</R>",
         "more than 256"},
        {"an entity value holding a tag", Syntax::Xml,
         "<!DOCTYPE R [<!ENTITY x \"" + QByteArray(many).replace('"', '\'') + "\">]><R/>", nullptr},
        {"UTF-16 with a byte order mark", Syntax::Xml, utf16le("<R>" + tag_with(10) + "</R>"),
         nullptr},
        {"UTF-16, too many attributes", Syntax::Xml, utf16le("<R>" + tag_with(300) + "</R>"),
         "more than 256"},
        {"UTF-32", Syntax::Xml, QByteArray("\0\0\0<\0\0\0R", 8), "UTF-32"},
        {"a declared encoding that hides markup", Syntax::Xml,
         "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><R/>", "ISO-2022-JP"},
        {"a declared 8-bit encoding", Syntax::Xml,
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><R/>", nullptr},
        {"HTML: unquoted values", Syntax::Html,
         "<table><tr " + QByteArray(many_bare.mid(3)).replace(" a", " a=1 b") + "</table>",
         "more than 256"},
        {"HTML: bare names", Syntax::Html, "<p>" + many_bare + "</p>", "more than 256"},
        {"HTML: < before a blank is text", Syntax::Html,
         "<p>1 < 2 " + QByteArray(MAX_TAG_BYTES + 10, 'x') + "</p>", nullptr},
        {"HTML: <! that is no markup", Syntax::Html, "<p><!x '" + many_bare + "'</p>",
         "more than 256"},
        {"HTML: a comment", Syntax::Html, "<p><!-- " + many_bare + " --></p>", nullptr},
        {"HTML: a comment ended by --!>", Syntax::Html, "<p><!-- x --!>" + many_bare + "</p>",
         "more than 256"},
        {"HTML: an abrupt empty comment", Syntax::Html, "<p><!-->" + many_bare + "-->", "more"},
        {"HTML: a doctype ends at the first >", Syntax::Html,
         "<!DOCTYPE html x'>" + many_bare + "'>", "more than 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result must not depend on the cuts: whole, byte by byte, at an odd size that splits
        // delimiters, and in blocks of 4096. The casts give the braced list a single element type.
        for (const qsizetype piece :
             {c.bytes.size(), qsizetype(1), qsizetype(7), qsizetype(4096)}) {
            SCOPED_TRACE(piece);
            const QString error = refusal(c.syntax, c.bytes, piece);
            // Needs its own branch, since a null reason would read as empty text, which contains()
            // finds in any string.
            if (c.refused == nullptr)
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            else
                EXPECT_TRUE(error.contains(QString::fromUtf8(c.refused))) << error.toStdString();
        }
    }
}

TEST(MarkupLimits, HandsOverWhatComesBeforeTheRefusedTag)
{
    const QByteArray good = "<R><E a=\"1\"/><E a=\"2\"/>";
    const QByteArray bytes = good + tag_with(MAX_ATTRIBUTES + 1) + "</R>";
    Scanner scanner;
    // The count stops at the "<" of the refused tag, here after 23 bytes.
    EXPECT_EQ(scanner.scan(bytes), good.size());
    EXPECT_TRUE(scanner.refused());
    EXPECT_EQ(scanner.scan(QByteArray("<more/>")), 0);

    // The tag began in an earlier piece: nothing of this one may go on.
    Scanner split;
    // The cut falls ten bytes into the long tag, after <E a0="1" and a blank. Nothing is wrong
    // with it yet, so the whole piece is let through.
    EXPECT_EQ(split.scan(bytes.left(good.size() + 10)), good.size() + 10);
    EXPECT_EQ(split.scan(bytes.mid(good.size() + 10)), 0);
    EXPECT_TRUE(split.refused());
}

TEST(MarkupLimits, RealFilesPass)
{
    int files = 0;
    QDirIterator it(DATA + QStringLiteral("/real"),
                    {QStringLiteral("*.nml"), QStringLiteral("*.m3u"), QStringLiteral("*.xml"),
                     QStringLiteral("*.html")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The suffix alone picks the syntax, so the .m3u playlists are scanned as XML too.
        const Syntax syntax = path.endsWith(QStringLiteral(".html")) ? Syntax::Html : Syntax::Xml;
        Scanner scanner(syntax);
        EXPECT_EQ(scanner.scan(bytes), bytes.size());
        EXPECT_TRUE(scanner.error().isEmpty()) << scanner.error().toStdString();
        if (syntax == Syntax::Html) {
            EXPECT_TRUE(html_encoding_refusal(bytes).isEmpty());
        }
        ++files;
    }
    // Without a lower bound, a missing or empty directory would pass with nothing tested.
    EXPECT_GE(files, 11);
}

TEST(MarkupLimits, HtmlCharsetDeclarations)
{
    struct Case {
        const char* page;
        bool refused;
    };
    // Names and values are matched whatever their case. 8-bit charsets and UTF-8 pass, as does a
    // page that declares none; UTF-16 and ISO-2022-JP are refused.
    const Case cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", false},
        {"<meta charset=\"windows-1252\">", false},
        {"<meta charset=\"UTF-16\">", true},
        {"<META CONTENT=\"text/html; CHARSET=iso-2022-jp\">", true},
        {"<p>no declaration</p>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(!html_encoding_refusal(QByteArray(c.page)).isEmpty(), c.refused);
    }
}
