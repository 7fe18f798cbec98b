/*
 * Rewrites recordings as the tags a DJ's collection might hold, one distortion at a time, and
 * draws reproducible samples of them for tests. Control runs through draw_tags: it filters the
 * population with shape_applies, picks at random among what is left and hands each pick to
 * make_tag, which relies on that filter having passed. One TagRng serves both the picking and the
 * rewriting of a shape, so the order and number of its draws are part of the result. Two fixed
 * tables stand beside this: the shapes with their names and examples, and inputs that are not
 * tangos from the store.
 */
#include "tools/tag_shapes.h"

#include "metadata/normalize.h"

#include <algorithm>
#include <map>
#include <set>

namespace soravel::tools {

using metadata::normalize;

// One step of the SplitMix64 generator. The state only ever grows by a fixed odd constant, modulo
// 2^64, so it passes through every 64-bit value before repeating; the shifts and multiplications
// then scramble a copy of it. Only integer arithmetic is used, so a seed gives the same sequence
// on every platform. Changing any constant changes every drawn sample.
quint64 TagRng::next()
{
    quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Gives a number from 0 to n - 1. For n of 1 or less it returns 0 without calling next(), so such
// a call leaves the sequence where it was.
int TagRng::below(int n)
{
    // The modulo bias over 64 bits is far below anything a test set of thousands can show.
    return n <= 1 ? 0 : int(next() % quint64(n));
}

namespace {

// Runs of spaces, and spaces at the ends, produce no empty words, so callers may take the first
// character of any word. A blank text gives an empty list.
QStringList words_of(const QString& text)
{
    return text.split(u' ', Qt::SkipEmptyParts);
}

// First words of a name that make it an ensemble rather than a person, and words that do so
// anywhere in it.
bool is_ensemble(const QStringList& words)
{
    // Both sets are compared with normalize() output, so an entry has to be written in that
    // normalized form or it never matches.
    static const std::set<QString> leading = {
        QStringLiteral("orquesta"), QStringLiteral("sexteto"), QStringLiteral("quinteto"),
        QStringLiteral("cuarteto"), QStringLiteral("trio"),    QStringLiteral("conjunto"),
        QStringLiteral("octeto"),   QStringLiteral("los"),     QStringLiteral("la"),
    };
    static const std::set<QString> anywhere = {
        QStringLiteral("project"),  QStringLiteral("club"),      QStringLiteral("band"),
        QStringLiteral("ensemble"), QStringLiteral("orchestra"), QStringLiteral("orquesta"),
    };
    // An empty list counts as an ensemble, which also keeps front() from being called on it.
    if (words.isEmpty() || leading.count(normalize(words.front())) > 0)
        return true;
    return std::any_of(words.begin(), words.end(),
                       [](const QString& w) { return anywhere.count(normalize(w)) > 0; });
}

// Where the surname starts: at the first particle after the given names ("Alfredo De Angelis",
// "Carlos Di Sarli"), else at the last word. -1 for an ensemble or a single word.
qsizetype surname_start(const QStringList& words)
{
    if (words.size() < 2 || is_ensemble(words))
        return -1;
    static const std::set<QString> particles = {
        QStringLiteral("de"), QStringLiteral("di"),  QStringLiteral("del"), QStringLiteral("della"),
        QStringLiteral("da"), QStringLiteral("van"), QStringLiteral("von"),
    };
    // Starts at 1 so that at least one given name remains, and stops before the last word so that
    // a particle has something to introduce. "Alfredo De Angelis" gives 1, hence "De Angelis";
    // "Rodolfo Biagi" never enters the loop and falls through to its last word, also 1.
    for (qsizetype k = 1; k + 1 < words.size(); ++k) {
        if (particles.count(normalize(words.at(k))) > 0)
            return k;
    }
    return words.size() - 1;
}

// The way Spanish-speaking labels shorten a given name on a record sleeve.
QString abbreviated(const QString& given)
{
    // Given names whose customary short form is not the first letter with a dot; keys are in
    // normalized form. "Francisco" gives "Fco.", while "Rodolfo" is not listed and gives "R.".
    static const std::map<QString, QString> usual = {
        {QStringLiteral("francisco"), QStringLiteral("Fco.")},
    };
    const auto it = usual.find(normalize(given));
    if (it != usual.end())
        return it->second;
    return given.left(1) + u'.';
}

QString singers_text(const TagSource& s)
{
    return s.singers.join(QStringLiteral(" y "));
}

// The joiner brings its own spaces. With no singers it would be left hanging at the end, so the
// shapes built on this are limited by shape_applies to sources that have one.
QString with_artist_singers(const TagSource& s, const QString& joiner)
{
    return s.orchestra + joiner + singers_text(s);
}

// Counts the letters of each space-separated word, ignoring digits and punctuation, and accepts
// the text once one word has four.
bool has_typo_room(const QString& text)
{
    for (const QString& w : words_of(text)) {
        int letters = 0;
        for (const QChar c : w)
            letters += c.isLetter() ? 1 : 0;
        if (letters >= 4)
            return true;
    }
    return false;
}

// Neighbouring keys on a QWERTY keyboard, the commonest source of a slip.
QChar keyboard_neighbour(QChar c, TagRng& rng)
{
    static const std::map<char, const char*> keys = {
        {'a', "qwsz"},   {'b', "vghn"},   {'c', "xdfv"},   {'d', "serfcx"}, {'e', "wsdr"},
        {'f', "drtgvc"}, {'g', "ftyhbv"}, {'h', "gyujnb"}, {'i', "ujko"},   {'j', "huikmn"},
        {'k', "jiolm"},  {'l', "kop"},    {'m', "njk"},    {'n', "bhjm"},   {'o', "iklp"},
        {'p', "ol"},     {'q', "wa"},     {'r', "edft"},   {'s', "awedxz"}, {'t', "rfgy"},
        {'u', "yhji"},   {'v', "cfgb"},   {'w', "qase"},   {'x', "zsdc"},   {'y', "tghu"},
        {'z', "asx"},
    };
    // An accented letter slips like its base letter.
    const QString base = normalize(QString(c));
    // When normalization does not leave exactly one character, the letter is treated as an "e" and
    // takes one of that key's neighbours.
    const char key = base.size() == 1 ? base.at(0).toLatin1() : 'e';
    const auto it = keys.find(key);
    // A character with no entry, such as a letter outside a to z, is replaced by "e" itself; the
    // list then has one element and below() consumes no random number.
    const QString options = QString::fromLatin1(it == keys.end() ? "e" : it->second);
    const QChar picked = options.at(rng.below(int(options.size())));
    // The slip keeps the case of the letter it replaces: "B" may become "V", never "v".
    return c.isUpper() ? picked.toUpper() : picked;
}

} // namespace

// The names are the keys shape_from_name() looks up, so each must stay unique. The examples all
// start from the same recording, written as title / artist, which makes the effect of each shape
// easy to compare.
const std::vector<TagShapeInfo>& tag_shapes()
{
    static const std::vector<TagShapeInfo> shapes = {
        {TagShape::Clean, "clean", "Gólgota / Rodolfo Biagi"},
        {TagShape::Surname, "surname", "Gólgota / Biagi"},
        {TagShape::InitialSurname, "initial-surname", "Gólgota / R. Biagi"},
        {TagShape::SurnameFirst, "surname-first", "Gólgota / Biagi, Rodolfo"},
        {TagShape::SingerComma, "singer-comma", "Gólgota / Rodolfo Biagi, Teófilo Ibáñez"},
        {TagShape::SingerAmpersand, "singer-ampersand", "Gólgota / Rodolfo Biagi & Teófilo Ibáñez"},
        {TagShape::SingerFeat, "singer-feat", "Gólgota / Rodolfo Biagi feat. Teófilo Ibáñez"},
        {TagShape::SingerCon, "singer-con", "Gólgota / Rodolfo Biagi con Teófilo Ibáñez"},
        {TagShape::SuOrquesta, "su-orquesta", "Gólgota / Rodolfo Biagi y su Orquesta Típica"},
        {TagShape::TrackDash, "track-dash", "16 - Gólgota / Rodolfo Biagi"},
        {TagShape::TrackDot, "track-dot", "03. Gólgota / Rodolfo Biagi"},
        {TagShape::TrackParen, "track-paren", "7) Gólgota / Rodolfo Biagi"},
        {TagShape::Remastered, "remastered", "Gólgota (Remastered) / Rodolfo Biagi"},
        {TagShape::RemasterYear, "remaster-year", "Gólgota [2015 Remaster] / Rodolfo Biagi"},
        {TagShape::Remasterizado, "remasterizado", "Gólgota - Remasterizado / Rodolfo Biagi"},
        {TagShape::RemasterizadoYear, "remasterizado-year",
         "Gólgota (Remasterizado 2013) / Rodolfo Biagi"},
        {TagShape::Capitals, "capitals", "GÓLGOTA / RODOLFO BIAGI"},
        {TagShape::NoAccents, "no-accents", "Golgota / Rodolfo Biagi"},
        {TagShape::TitleTypo, "title-typo", "Gólgpta / Rodolfo Biagi"},
        {TagShape::OrchestraTypo, "orchestra-typo", "Gólgota / Rodolfo Biafi"},
        {TagShape::Swapped, "swapped", "Rodolfo Biagi / Gólgota"},
        {TagShape::TitleYearSinger, "title-year-singer",
         "Gólgota (1938) - Teófilo Ibáñez / Rodolfo Biagi"},
        {TagShape::CollectionYear, "collection-year",
         "Gólgota / Rodolfo Biagi, collection: 1938, Tango"},
    };
    return shapes;
}

// The search result is dereferenced directly, so a new TagShape needs its row in tag_shapes()
// before it can be passed here. The reference points into the static table and stays valid.
const TagShapeInfo& shape_info(TagShape shape)
{
    const auto& shapes = tag_shapes();
    return *std::find_if(shapes.begin(), shapes.end(),
                         [&](const TagShapeInfo& info) { return info.shape == shape; });
}

// The match is exact, including case and hyphens; an unknown name gives nullopt.
std::optional<TagShape> shape_from_name(const QString& name)
{
    for (const TagShapeInfo& info : tag_shapes()) {
        if (name == QLatin1String(info.name))
            return info.shape;
    }
    return std::nullopt;
}

// Empty for an ensemble or a single word, which shape_applies uses as the sign that the name has
// no personal form. Words are rejoined with single spaces.
QString surname_of(const QString& name)
{
    const QStringList words = words_of(name);
    const qsizetype start = surname_start(words);
    return start < 0 ? QString() : words.mid(start).join(u' ');
}

// The words before the surname. It splits at the same index as surname_of(), so the two together
// hold every word of the name once: "Carlos Di Sarli" gives "Carlos" here and "Di Sarli" there.
QString given_names_of(const QString& name)
{
    const QStringList words = words_of(name);
    const qsizetype start = surname_start(words);
    return start < 0 ? QString() : words.mid(0, start).join(u' ');
}

// Decomposes each accented letter into base and mark, drops the marks, then recomposes what is
// left. "ñ" becomes "n" as well, while letters without a decomposition, such as "ø", are kept.
QString without_accents(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.normalized(QString::NormalizationForm_C);
}

// Makes one slip: a neighbouring key, a lost letter or a doubled one. Draws come in a fixed order,
// first the position, then the kind, then the neighbour if one is needed; reordering them changes
// the output for a given seed. A text without a long enough run of letters comes back unchanged
// and draws nothing.
QString with_typo(const QString& text, TagRng& rng)
{
    // Positions of letters that may slip: inside a word of four letters or more, not its first.
    std::vector<qsizetype> positions;
    qsizetype k = 0;
    while (k < text.size()) {
        while (k < text.size() && !text.at(k).isLetter())
            ++k;
        const qsizetype start = k;
        while (k < text.size() && text.at(k).isLetter())
            ++k;
        // The run covers start to k - 1. A composed "Gólgota" has start 0 and k 7, so positions 1
        // to 6 are candidates and the first letter stays intact.
        if (k - start >= 4) {
            for (qsizetype p = start + 1; p < k; ++p)
                positions.push_back(p);
        }
    }
    if (positions.empty())
        return text;
    const qsizetype at = positions[std::size_t(rng.below(int(positions.size())))];
    QString out = text;
    // With position 4 of "Gólgota", the "o", the three kinds give for instance "Gólgpta", "Gólgta"
    // and "Gólgoota".
    switch (rng.below(3)) {
    case 0: {
        QChar c = keyboard_neighbour(text.at(at), rng);
        out[at] = c;
        break;
    }
    case 1:
        out.remove(at, 1);
        break;
    default:
        out.insert(at, text.at(at));
        break;
    }
    return out;
}

// Tells whether a source has what a shape needs, and so states the preconditions of make_tag. A
// shape that starts using another field of the source there needs a matching condition here.
bool shape_applies(TagShape shape, const TagSource& s)
{
    if (s.title.trimmed().isEmpty() || s.orchestra.trimmed().isEmpty())
        return false;
    switch (shape) {
    // These shapes take a personal name apart or add an orchestra to it, so ensembles and
    // single-word names are left out.
    case TagShape::Surname:
    case TagShape::InitialSurname:
    case TagShape::SurnameFirst:
    case TagShape::SuOrquesta:
        return !surname_of(s.orchestra).isEmpty();
    case TagShape::SingerComma:
    case TagShape::SingerAmpersand:
    case TagShape::SingerFeat:
    case TagShape::SingerCon:
        return !s.singers.isEmpty();
    // At least one of the two fields must change, otherwise the tag would be the same as the Clean
    // one.
    case TagShape::NoAccents:
        return without_accents(s.title) != s.title || without_accents(s.orchestra) != s.orchestra;
    case TagShape::TitleTypo:
        return has_typo_room(s.title);
    case TagShape::OrchestraTypo:
        return has_typo_room(s.orchestra);
    // The year is dereferenced without a test in make_tag, so it must be present here.
    case TagShape::TitleYearSinger:
        return s.year.has_value() && !s.singers.isEmpty();
    case TagShape::CollectionYear:
        return s.year.has_value();
    default:
        return true;
    }
}

// Starts from the clean title and orchestra, and each case overwrites only what its shape alters.
// The carries flags are set where the tag reveals the recording's singers or year. Call it only
// for a source that shape_applies accepted; the generator advances only for the track number,
// remaster year and typo shapes.
DjTag make_tag(TagShape shape, const TagSource& s, TagRng& rng)
{
    DjTag tag;
    tag.title = s.title;
    tag.artist = s.orchestra;
    switch (shape) {
    case TagShape::Clean:
        break;
    case TagShape::Surname:
        tag.artist = surname_of(s.orchestra);
        break;
    case TagShape::InitialSurname: {
        QStringList initials;
        // Each given name is shortened separately, so two of them give two initials; "Francisco
        // Canaro" becomes "Fco. Canaro".
        for (const QString& given : words_of(given_names_of(s.orchestra)))
            initials.append(abbreviated(given));
        tag.artist = initials.join(u' ') + u' ' + surname_of(s.orchestra);
        break;
    }
    case TagShape::SurnameFirst:
        tag.artist = surname_of(s.orchestra) + QStringLiteral(", ") + given_names_of(s.orchestra);
        break;
    case TagShape::SingerComma:
        tag.artist = with_artist_singers(s, QStringLiteral(", "));
        tag.carries_singers = true;
        break;
    case TagShape::SingerAmpersand:
        tag.artist = with_artist_singers(s, QStringLiteral(" & "));
        tag.carries_singers = true;
        break;
    case TagShape::SingerFeat:
        tag.artist = with_artist_singers(s, QStringLiteral(" feat. "));
        tag.carries_singers = true;
        break;
    case TagShape::SingerCon:
        tag.artist = with_artist_singers(s, QStringLiteral(" con "));
        tag.carries_singers = true;
        break;
    case TagShape::SuOrquesta:
        tag.artist = s.orchestra + QStringLiteral(" y su Orquesta Típica");
        break;
    case TagShape::TrackDash:
        tag.title = QString::number(1 + rng.below(24)) + QStringLiteral(" - ") + s.title;
        break;
    case TagShape::TrackDot:
        // Pads to two digits with zeros, so a drawn 3 gives "03. ". Track numbers run from 1 to 24
        // in all three track shapes.
        tag.title = QStringLiteral("%1. ").arg(1 + rng.below(24), 2, 10, QChar(u'0')) + s.title;
        break;
    case TagShape::TrackParen:
        tag.title = QString::number(1 + rng.below(24)) + QStringLiteral(") ") + s.title;
        break;
    case TagShape::Remastered:
        tag.title = s.title + QStringLiteral(" (Remastered)");
        break;
    case TagShape::RemasterYear:
        // The year is drawn from 2000 to 2023 and has nothing to do with the recording's own, so
        // carries_year is not set.
        tag.title = s.title + QStringLiteral(" [%1 Remaster]").arg(2000 + rng.below(24));
        break;
    case TagShape::Remasterizado:
        tag.title = s.title + QStringLiteral(" - Remasterizado");
        break;
    case TagShape::RemasterizadoYear:
        tag.title = s.title + QStringLiteral(" (Remasterizado %1)").arg(2000 + rng.below(24));
        break;
    case TagShape::Capitals:
        tag.title = s.title.toUpper();
        tag.artist = s.orchestra.toUpper();
        break;
    case TagShape::NoAccents:
        tag.title = without_accents(s.title);
        tag.artist = without_accents(s.orchestra);
        break;
    case TagShape::TitleTypo:
        tag.title = with_typo(s.title, rng);
        break;
    case TagShape::OrchestraTypo:
        tag.artist = with_typo(s.orchestra, rng);
        break;
    case TagShape::Swapped:
        tag.title = s.orchestra;
        tag.artist = s.title;
        break;
    case TagShape::TitleYearSinger:
        tag.title = QStringLiteral("%1 (%2) - %3").arg(s.title).arg(*s.year).arg(singers_text(s));
        tag.carries_year = true;
        tag.carries_singers = true;
        break;
    case TagShape::CollectionYear:
        // Title and artist stay clean here; the year and genre travel in the separate collection
        // fields.
        tag.collection_year = s.year;
        tag.collection_genre = metadata::capitalized(s.genre);
        tag.carries_year = true;
        break;
    }
    return tag;
}

// Draws up to per_shape tags for each shape, in the order the shapes are given. A shape with fewer
// eligible sources yields all of them, and one with none adds nothing.
std::vector<DrawnTag> draw_tags(const std::vector<TagSource>& population, int per_shape,
                                quint64 seed, const std::vector<TagShape>& shapes)
{
    std::vector<DrawnTag> drawn;
    for (const TagShape shape : shapes) {
        // Each shape gets its own generator, seeded from the seed and the shape's enum value, so
        // its tags do not depend on which other shapes are requested or in what order. Renumbering
        // the enumerators changes the samples. The multiplication keeps neighbouring seeds from
        // landing on each other's shape offsets.
        TagRng rng(seed * 0x100000001B3ULL + quint64(shape) + 1);
        // Holds indices into the population, so the shuffle below reorders these and leaves the
        // population untouched.
        std::vector<std::size_t> eligible;
        for (std::size_t k = 0; k < population.size(); ++k) {
            if (shape_applies(shape, population[k]))
                eligible.push_back(k);
        }
        // A partial shuffle: the first n entries are a uniform draw without repetition.
        const std::size_t n = std::min(eligible.size(), std::size_t(std::max(per_shape, 0)));
        for (std::size_t k = 0; k < n; ++k) {
            // Picks among the entries not yet used: with 5 eligible and k at 2, below(3) adds 0 to
            // 2 and gives an index from 2 to 4. The range does not depend on n, so a smaller
            // per_shape yields the beginning of what a larger one would.
            const std::size_t pick = k + std::size_t(rng.below(int(eligible.size() - k)));
            std::swap(eligible[k], eligible[pick]);
            const TagSource& source = population[eligible[k]];
            drawn.push_back({shape, source, make_tag(shape, source, rng)});
        }
    }
    return drawn;
}

// Titles recur with different performers and capitals, as "Por una cabeza" and "Por Una Cabeza"
// do, so a title alone does not identify a row. The order is fixed, and the reference stays valid
// because the table is static.
const std::vector<NonTangoInput>& non_tango_inputs()
{
    // Tracks a DJ's collection holds beside the tangos, several of them carrying a famous tango's
    // title or melody. None is a recording of the store, so each must be declined.
    static const std::vector<NonTangoInput> inputs = {
        {"cover", "Hernando's Hideaway", "Ella Fitzgerald"},
        {"cover", "Hernando's Hideaway", "Archie Bleyer"},
        {"cover", "Kiss of Fire", "Louis Armstrong"},
        {"cover", "Kiss of Fire", "Georgia Gibbs"},
        {"cover", "Jalousie", "André Rieu"},
        {"cover", "La Cumparsita", "Xavier Cugat"},
        {"cover", "La Cumparsita", "André Rieu"},
        {"cover", "El Choclo", "Plácido Domingo"},
        {"cover", "Libertango", "Yo-Yo Ma"},
        {"cover", "I've Seen That Face Before (Libertango)", "Grace Jones"},
        {"cover", "Oblivion", "Yo-Yo Ma"},
        {"cover", "Volver", "Estrella Morente"},
        {"cover", "Adiós Nonino", "Al Di Meola"},
        {"cover", "A Media Luz", "Julio Iglesias"},
        {"cover", "El Día Que Me Quieras", "Luis Miguel"},
        {"soundtrack", "Por una cabeza", "John Williams & Itzhak Perlman"},
        {"soundtrack", "Por Una Cabeza (From \"Scent of a Woman\")", "The Tango Project"},
        {"soundtrack", "Por una cabeza - Scent of a Woman", "Thomas Newman"},
        {"soundtrack", "Por Una Cabeza", "True Lies Soundtrack"},
        {"soundtrack", "Por una cabeza", "André Rieu"},
        {"soundtrack", "El Tango de Roxanne", "Ewan McGregor, José Feliciano & Jacek Koman"},
        {"soundtrack", "Last Tango in Paris", "Gato Barbieri"},
        {"soundtrack", "Tango (Scent of a Woman)", "Thomas Newman"},
        {"electronic", "Pa' Bailar", "Bajofondo"},
        {"electronic", "Los Vino", "Otros Aires"},
        {"electronic", "Otra Luna", "Narcotango"},
        {"electronic", "Cité Tango", "Gotan Project"},
        {"electronic", "Amor que se baila", "Otros Aires"},
        {"electronic", "Libertango (Bond Remix)", "Bond"},
        {"electronic", "La Cumparsita (Electro Remix)", "Tango Jointz"},
        {"pop", "Tango in the Night", "Fleetwood Mac"},
        {"pop", "Tango Till They're Sore", "Tom Waits"},
        {"pop", "Tango to Evora", "Loreena McKennitt"},
        {"pop", "Whatever Lola Wants", "Sarah Vaughan"},
        {"pop", "Roxanne", "The Police"},
        {"pop", "Bésame Mucho", "Andrea Bocelli"},
        {"pop", "Fly Me to the Moon", "Frank Sinatra"},
        {"pop", "Dancing Queen", "ABBA"},
        {"classical waltz", "The Blue Danube", "Johann Strauss II"},
        {"classical waltz", "An der schönen blauen Donau, Op. 314", "Wiener Philharmoniker"},
        {"classical waltz", "Kaiser-Walzer, Op. 437", "Johann Strauss II"},
        {"classical waltz", "Waltz of the Flowers", "Pyotr Ilyich Tchaikovsky"},
        {"classical waltz", "Waltz No. 2", "Dmitri Shostakovich"},
        {"classical waltz", "Minute Waltz", "Frédéric Chopin"},
        {"classical waltz", "Valse triste", "Jean Sibelius"},
        {"classical waltz", "Les Patineurs", "Émile Waldteufel"},
        {"classical waltz", "Lippen schweigen (Merry Widow Waltz)", "Franz Lehár"},
    };
    return inputs;
}

} // namespace soravel::tools
