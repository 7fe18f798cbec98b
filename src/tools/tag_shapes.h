#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <vector>

// Generates the title/artist text DJ software shows for tango recordings, in the many shapes
// real collections carry ("Biagi", "R. Biagi", "16 - Gólgota", "Gólgota (Remastered)", ...), so
// that identification can be measured against recordings whose store id is known. Also holds
// the table of well-known non-tango tracks that identification must decline.
namespace soravel::tools {

// Random numbers that are the same on every platform and standard library for one seed
// (SplitMix64), so a generated test set can be named by its seed.
class TagRng {
public:
    explicit TagRng(quint64 seed) : m_state(seed) {}
    quint64 next();
    // Uniform in [0, n); n must be positive.
    int below(int n);

private:
    quint64 m_state;
};

// A recording as the tags are made from it: the store record's display fields.
struct TagSource {
    qint64 id = 0;
    QString title;
    QString orchestra;
    QStringList singers;
    std::optional<int> year;
    QString genre; // "tango", "vals", "milonga", ...
};

// What the DJ software reports for one track.
struct DjTag {
    QString title;
    QString artist;
    // From the DJ application's collection entry rather than the now-playing text.
    std::optional<int> collection_year;
    QString collection_genre;
    // Which of the fields that tell two takes of one title and orchestra apart the tag carries
    // at all, so a take the tag cannot tell apart is not held against identification.
    bool carries_year = false;
    bool carries_singers = false;
};

enum class TagShape {
    Clean,
    Surname,
    InitialSurname,
    SurnameFirst,
    SingerComma,
    SingerAmpersand,
    SingerFeat,
    SingerCon,
    SuOrquesta,
    TrackDash,
    TrackDot,
    TrackParen,
    Remastered,
    RemasterYear,
    Remasterizado,
    RemasterizadoYear,
    Capitals,
    NoAccents,
    TitleTypo,
    OrchestraTypo,
    Swapped,
    TitleYearSinger,
    CollectionYear,
};

struct TagShapeInfo {
    TagShape shape;
    const char* name;    // identifier on the command line and in reports
    const char* example; // what the shape looks like, for the report's readers
};

// Every shape, in report order.
const std::vector<TagShapeInfo>& tag_shapes();
const TagShapeInfo& shape_info(TagShape shape);
std::optional<TagShape> shape_from_name(const QString& name);

// Whether a recording can be written in that shape at all (a singer shape needs singers, a
// surname shape a person's name, the accent shape an accent to drop, ...).
bool shape_applies(TagShape shape, const TagSource& source);

// The tag of a recording in one shape; the shape must apply. Draws its free choices (track
// number, typo position, remaster year) from `rng`.
DjTag make_tag(TagShape shape, const TagSource& source, TagRng& rng);

struct DrawnTag {
    TagShape shape;
    TagSource source;
    DjTag tag;
};

// Up to `per_shape` distinct recordings per shape among those it applies to, drawn from
// `population` with a random stream of each shape's own, so that the draws of one shape do not
// move when another is added or left out.
std::vector<DrawnTag> draw_tags(const std::vector<TagSource>& population, int per_shape,
                                quint64 seed, const std::vector<TagShape>& shapes);

// A track that is not a tango recording of the store, with the kind of track it is.
struct NonTangoInput {
    const char* kind; // "cover", "soundtrack", "electronic", "pop", "classical waltz"
    const char* title;
    const char* artist;
};

const std::vector<NonTangoInput>& non_tango_inputs();

// Name helpers, shared with the tests.

// The surname of a person's name ("Rodolfo Biagi" -> "Biagi", "Alfredo De Angelis" ->
// "De Angelis"); empty for an ensemble ("Orquesta Típica Victor", "Sexteto Mayor").
QString surname_of(const QString& name);
// The given names before the surname ("Juan Carlos Cobián" -> "Juan Carlos"); empty for an
// ensemble.
QString given_names_of(const QString& name);
// The text with its accents and other combining marks dropped, every other character kept.
QString without_accents(const QString& text);
// The text with one letter mistyped: a letter inside a word of four or more letters (never a
// word's first) replaced by a keyboard neighbour, dropped or doubled. The same text when no
// word is long enough.
QString with_typo(const QString& text, TagRng& rng);

} // namespace soravel::tools
