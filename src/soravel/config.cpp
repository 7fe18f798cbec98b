/*
 * Turns the settings file into a Config and back, and guards the file on disk while doing so.
 * Reading starts from the defaults and overwrites a field only when the TOML holds a usable value,
 * collecting a warning for what it skips; only a file that cannot be read or parsed at all raises
 * ConfigError. Writing spells out the settings in a fixed order, so that equal settings give equal
 * bytes and save can skip a needless write. Loading leaves notes in file_guard, and save obeys
 * them: it refuses to replace a file of which no copy exists, and first backs up one that gave
 * warnings. The last functions look for installed DJ applications in their usual folders.
 */
#include "soravel/config.h"

#include "soravel/logging_setup.h"
#include "soravel/paths.h"
#include "soravel/toml_depth.h"

#include "metadata/atomic_file.h"
#include "metadata/bounded_read.h"
#include "metadata/user_paths.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTime>
#include <QTimeZone>

#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace soravel {

namespace {

QString qs(std::string_view s)
{
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// ---- reading -------------------------------------------------------------------------------

// Longest text a setting takes: names shown on the display, and anything else (paths, addresses,
// keywords). Real values are far shorter; a longer one is a damaged or pasted-over file, and
// laying out megabytes of text froze the display at every start.
constexpr qsizetype MAX_TEXT = 4096;

// Accepts a real as well and cuts it toward zero: 3.9 gives 3 and -3.9 gives -3. The range is
// checked before the cast, since converting a real that int cannot hold is undefined; 3000000000
// therefore gives nothing, as do nan and inf.
std::optional<int> as_int(const toml::node& n)
{
    if (auto i = n.as_integer()) {
        const int64_t v = i->get();
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return int(v);
        return std::nullopt;
    }
    if (auto f = n.as_floating_point()) {
        const double v = std::trunc(f->get());
        if (std::isfinite(v) && v >= std::numeric_limits<int>::min() &&
            v <= std::numeric_limits<int>::max())
            return int(v);
    }
    return std::nullopt;
}

// Builds the name a warning shows, such as display.width. Keys at the top of the file have an
// empty section and stand alone.
QString where(const QString& section, const char* key)
{
    return section.isEmpty() ? QString::fromUtf8(key) : section + u'.' + QString::fromUtf8(key);
}

// Reads values tolerantly: a hand-edited file may hold a value of the wrong kind, and the setting
// then keeps its default rather than costing every other setting. What it has to say is collected,
// because the log is not running yet when the configuration is read.
class TomlReader {
public:
    // Only a reference is kept, so the list must outlive the reader.
    explicit TomlReader(QStringList& warnings) : m_warnings(warnings) {}

    void warn(const QString& text) { m_warnings << text; }

    // Reports and nothing more. The default survives because the callers leave their output
    // untouched or skip the entry after this call.
    void wrong_type(const QString& at, const char* expected)
    {
        warn(QStringLiteral("config: %1 is not %2; using the default")
                 .arg(at, QString::fromUtf8(expected)));
    }

    // The limit counts UTF-16 units, as QString does, and must be at least 1.
    QString text(const std::string_view& s, const QString& at, qsizetype max = MAX_TEXT)
    {
        QString out = qs(s);
        if (out.size() > max) {
            qsizetype n = max;
            // Never cut between the two halves of a surrogate pair: if unit 4096 of a longer text
            // is a high surrogate, 4095 units are kept.
            if (out.at(n - 1).isHighSurrogate())
                --n;
            warn(QStringLiteral("config: %1 is %2 characters long; only the first %3 are used")
                     .arg(at)
                     .arg(out.size())
                     .arg(n));
            out.truncate(n);
        }
        return out;
    }

    // In all the take overloads, out comes in holding the default. A missing key leaves it
    // silently, a value of the wrong kind leaves it with a warning, and only a fitting value
    // replaces it.
    void take(const toml::table& t, const QString& section, const char* key, QString& out,
              qsizetype max = MAX_TEXT)
    {
        const toml::node* n = t.get(key);
        if (!n)
            return;
        if (auto s = n->as_string())
            out = text(s->get(), where(section, key), max);
        else
            wrong_type(where(section, key), "a string");
    }

    void take(const toml::table& t, const QString& section, const char* key, bool& out)
    {
        const toml::node* n = t.get(key);
        if (!n)
            return;
        if (auto b = n->as_boolean())
            out = b->get();
        else
            wrong_type(where(section, key), "true or false");
    }

    void take(const toml::table& t, const QString& section, const char* key, int& out)
    {
        const toml::node* n = t.get(key);
        if (!n)
            return;
        // as_int gives nothing both for a wrong kind and for a number outside int, so the two
        // share one warning.
        if (auto v = as_int(*n))
            out = *v;
        else
            wrong_type(where(section, key), "a whole number");
    }

    void take(const toml::table& t, const QString& section, const char* key, double& out)
    {
        const toml::node* n = t.get(key);
        if (!n)
            return;
        if (auto f = n->as_floating_point())
            out = f->get();
        else if (auto i = n->as_integer())
            out = double(i->get());
        else
            wrong_type(where(section, key), "a number");
    }

    // A section is used only when it is a non-empty table.
    const toml::table* section_table(const toml::table& parent, const char* key,
                                     const QString& name)
    {
        // Null covers three cases: the key is missing, it is not a table (the only one that
        // warns), or the table is empty. Callers treat them alike and keep the defaults.
        const toml::node* n = parent.get(key);
        if (!n)
            return nullptr;
        const toml::table* t = n->as_table();
        if (!t) {
            wrong_type(name, "a table");
            return nullptr;
        }
        return t->empty() ? nullptr : t;
    }

    // Converts a value of any shape, for the presets, whose content has no fixed fields here. It
    // calls itself once per level of nesting; from_toml limits that depth before parsing. The
    // QVariant types chosen are ones toml_value knows how to write, so a preset keeps its kinds
    // through a load and a save.
    QVariant to_variant(const toml::node& n, const QString& at)
    {
        if (auto s = n.as_string())
            return text(s->get(), at);
        // Kept at 64 bits, unlike the plain settings, which must fit an int.
        if (auto i = n.as_integer())
            return QVariant::fromValue<qlonglong>(i->get());
        if (auto f = n.as_floating_point())
            return f->get();
        if (auto b = n.as_boolean())
            return b->get();
        if (auto d = n.as_date()) {
            const auto v = d->get();
            return QDate(v.year, v.month, v.day);
        }
        if (auto tm = n.as_time()) {
            const auto v = tm->get();
            // QTime stops at milliseconds, so finer digits are dropped: 123456789 nanoseconds
            // become 123.
            return QTime(v.hour, v.minute, v.second, int(v.nanosecond / 1000000));
        }
        if (auto dt = n.as_date_time()) {
            const auto v = dt->get();
            const QDate date(v.date.year, v.date.month, v.date.day);
            const QTime time(v.time.hour, v.time.minute, v.time.second,
                             int(v.time.nanosecond / 1000000));
            // TOML gives the offset in minutes and QTimeZone wants seconds: +02:00 is 120 minutes,
            // hence 7200. Without an offset the value is a local time, and toml_value tells the
            // two apart again when writing.
            if (v.offset)
                return QDateTime(date, time, QTimeZone(v.offset->minutes * 60));
            return QDateTime(date, time);
        }
        if (auto a = n.as_array()) {
            QVariantList list;
            for (const auto& item : *a)
                list.append(to_variant(item, at));
            return list;
        }
        if (auto t = n.as_table()) {
            // A QVariantMap sorts by key, so the presets are written back in key order and not in
            // the order of the file.
            QVariantMap map;
            for (const auto& [k, v] : *t)
                map.insert(text(k.str(), at), to_variant(v, at + u'.' + qs(k.str())));
            return map;
        }
        return {};
    }

    // Pane sizes and window rectangles: lists of numbers, a real cut toward zero. An entry of
    // another shape is dropped alone.
    std::map<QString, QList<int>> size_lists(const toml::table* t, const char* name,
                                             int required_length)
    {
        // A negative required_length accepts lists of any length. The result is ordered by key,
        // which keeps the written file the same from one save to the next.
        std::map<QString, QList<int>> out;
        if (!t)
            return out;
        for (const auto& [k, v] : *t) {
            const QString at =
                QString::fromUtf8(name) + u'.' + text(k.str(), QString::fromUtf8(name));
            const auto* arr = v.as_array();
            if (!arr || (required_length >= 0 && int(arr->size()) != required_length)) {
                wrong_type(at,
                           required_length >= 0 ? "a list of four numbers" : "a list of numbers");
                continue;
            }
            QList<int> sizes;
            for (const auto& item : *arr) {
                auto i = as_int(item);
                // Stopping early leaves sizes shorter than the array, which the next check turns
                // into a warning. For 10, "a", 30 only one of three numbers is collected, and the
                // entry is dropped whole rather than kept with a gap.
                if (!i)
                    break;
                sizes.append(*i);
            }
            if (sizes.size() != qsizetype(arr->size())) {
                wrong_type(at, "a list of numbers");
                continue;
            }
            // emplace keeps the first entry if two keys become equal once they are cut to the text
            // limit.
            out.emplace(text(k.str(), QString::fromUtf8(name)), sizes);
        }
        return out;
    }

    void pane(const toml::table* layout, const char* key, PaneLayout& pane)
    {
        if (!layout)
            return;
        const QString name = QStringLiteral("layout.") + QString::fromUtf8(key);
        const toml::table* t = section_table(*layout, key, name);
        if (!t)
            return; // absent or empty: the pane's own default rectangle
        // A pane with a section of its own starts from the plain PaneLayout values, not from the
        // rectangle preset for this pane. A section holding only x thus takes y, w, h and visible
        // from PaneLayout.
        pane = PaneLayout{};
        take(*t, name, "x", pane.x);
        take(*t, name, "y", pane.y);
        take(*t, name, "w", pane.w);
        take(*t, name, "h", pane.h);
        take(*t, name, "visible", pane.visible);
    }

private:
    QStringList& m_warnings;
};

// ---- writing -------------------------------------------------------------------------------

QString toml_string(const QString& s)
{
    // Produces a TOML basic string. Quotes, backslashes and control characters must be escaped
    // there, or the next load would fail on the whole file; everything else, including letters
    // outside ASCII, goes in as it is.
    QString out;
    out.reserve(s.size() + 2);
    out += u'"';
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\b':
            out += QStringLiteral("\\b");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\f':
            out += QStringLiteral("\\f");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

// TOML allows a key without quotes only if it consists of ASCII letters, digits, underscores and
// hyphens. The first other character sends the whole key through toml_string, and an empty key
// needs its quotes too.
QString toml_key(const QString& key)
{
    if (key.isEmpty())
        return QStringLiteral("\"\"");
    for (QChar c : key) {
        const ushort u = c.unicode();
        const bool bare = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                          (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!bare)
            return toml_string(key);
    }
    return key;
}

QString toml_double(double v)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buf[64];
    // to_chars gives the shortest spelling that reads back as the same double, and it ignores the
    // locale, so the decimal mark is a point on every system. The buffer has ample room for that
    // form, so the result code is not examined.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    QString s = QString::fromLatin1(buf, res.ptr - buf);
    // TOML tells reals from integers by their spelling.
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'E'))
        s += QStringLiteral(".0");
    return s;
}

QString toml_bool(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Declared ahead because lists and tables nest: toml_value and toml_inline_table call each other.
QString toml_value(const QVariant& v);

// Keeps a nested map on one line, so that a preset of any depth still fits the writer's form of
// one key and one value per line.
QString toml_inline_table(const QVariantMap& map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << toml_key(it.key()) + QStringLiteral(" = ") + toml_value(it.value());
    return parts.isEmpty() ? QStringLiteral("{}")
                           : u"{ " + parts.join(QStringLiteral(", ")) + u" }";
}

QString toml_value(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return toml_bool(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return toml_double(v.toDouble());
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return v.toTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A local time was read without an offset and is written without one. The other kinds go
        // through the ISO form, which carries their offset.
        if (dt.timeSpec() == Qt::LocalTime)
            return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        return dt.toString(Qt::ISODateWithMs);
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList items;
        const QVariantList list = v.toList();
        for (const auto& item : list)
            items << toml_value(item);
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case QMetaType::QVariantMap:
        return toml_inline_table(v.toMap());
    default:
        // Kinds without a case of their own are written as text; an invalid QVariant gives an
        // empty string.
        return toml_string(v.toString());
    }
}

QString int_list(const QList<int>& list)
{
    QStringList items;
    for (int i : list)
        items << QString::number(i);
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

// Writes tables in a fixed order, one `key = value` line at a time.
class TomlWriter {
public:
    // The name goes in unquoted, so that the dot in listeners.traktor marks a table within a
    // table. Pass only names that are valid TOML as they stand. Lines written afterwards belong to
    // this table until the next header.
    void table(const QString& name)
    {
        if (!m_out.isEmpty())
            m_out += u'\n';
        m_out += u'[' + name + QStringLiteral("]\n");
    }
    void array_table(const QString& name)
    {
        if (!m_out.isEmpty())
            m_out += u'\n';
        m_out += QStringLiteral("[[") + name + QStringLiteral("]]\n");
    }
    // The value must already be TOML text, while the key is quoted here if it needs to be. A key
    // such as a.b is quoted and so stays one key instead of opening a nested table.
    void raw(const QString& key, const QString& value)
    {
        m_out += toml_key(key) + QStringLiteral(" = ") + value + u'\n';
    }
    void put(const char* key, const QString& v) { raw(QString::fromUtf8(key), toml_string(v)); }
    // Pass text as a QString: a bare string literal would convert to bool and land in this
    // overload.
    void put(const char* key, bool v) { raw(QString::fromUtf8(key), toml_bool(v)); }
    void put(const char* key, int v) { raw(QString::fromUtf8(key), QString::number(v)); }
    void put(const char* key, double v) { raw(QString::fromUtf8(key), toml_double(v)); }
    void put(const char* key, const QStringList& v)
    {
        QStringList items;
        for (const auto& s : v)
            items << toml_string(s);
        raw(QString::fromUtf8(key), u'[' + items.join(QStringLiteral(", ")) + u']');
    }
    void put(const char* key, const QList<int>& v) { raw(QString::fromUtf8(key), int_list(v)); }

    const QString& text() const { return m_out; }

private:
    QString m_out;
};

// The keys must match those that TomlReader::pane reads.
void write_pane(TomlWriter& w, const char* key, const PaneLayout& p)
{
    w.table(QStringLiteral("layout.") + QString::fromUtf8(key));
    w.put("x", p.x);
    w.put("y", p.y);
    w.put("w", p.w);
    w.put("h", p.h);
    w.put("visible", p.visible);
}

// Lets save recognise the very file that gave warnings when it was loaded.
QByteArray file_hash(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The file's bytes; a file that cannot be read is an error naming it.
// Bounded, and only from a regular file: a FIFO or a device put in its place must not hang or
// exhaust the start.
QByteArray read_whole(const QString& path)
{
    metadata::BoundedRead read =
        metadata::read_regular_file(QDir::toNativeSeparators(path), metadata::MAX_TEXT_FILE_BYTES);
    if (!read.ok())
        throw ConfigError(read.error.toStdString());
    // The move is needed because a member of a local variable is not moved automatically on
    // return.
    return std::move(read.bytes);
}

// Handles the home folder alone: ~/data/x.db becomes the home path followed by /data/x.db, since
// mid(1) keeps the slash. Forms such as ~name/x are returned unchanged.
QString expand_home(const QString& path)
{
    if (path == u'~')
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool on_desktop_with_documents()
{
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    return true;
#else
    return false;
#endif
}

// Lists the folders in order of preference, and the detection functions stop at the first hit.
// Both paths are cleaned so that the duplicate check compares like with like.
QStringList virtualdj_candidates(const DjAppFolders& f)
{
    QStringList out;
    if (on_desktop_with_documents())
        out << QDir::cleanPath(f.home + QStringLiteral("/Documents/VirtualDJ"));
    const QString app = QDir::cleanPath(f.app_data + QStringLiteral("/VirtualDJ"));
    if (!out.contains(app))
        out << app;
    return out;
}

} // namespace

// The list of maxima may be shorter than the cycle; positions past its end, and negative ones, get
// the general default.
int TandaConfig::max_for(int position) const
{
    if (position >= 0 && position < cycle_max.size())
        return cycle_max.at(position);
    return DEFAULT_MAX_TRACKS;
}

DjAppFolders DjAppFolders::system()
{
    return DjAppFolders{QDir::homePath(),
                        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
}

QString Config::path()
{
    return config_dir() + QStringLiteral("/config.toml");
}

// Only the presence of the file counts, so a damaged file is not a first run.
bool Config::is_first_run()
{
    return !QFileInfo::exists(path());
}

// Throws ConfigError for text nested too deeply or not valid TOML. Values of the wrong kind are
// never an error, only a warning. With a warnings list the caller gets them appended and nothing
// is logged; without one they are logged at the end.
Config Config::from_toml(const QString& text, QStringList* warnings)
{
    QStringList collected;
    TomlReader in(warnings ? *warnings : collected);
    toml::table root;
    // The view below points into this array, which therefore has to stay alive until the parse is
    // done.
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), size_t(utf8.size()));
    // Measured on the raw bytes, before the parser and the recursive to_variant get to work on the
    // nesting.
    if (toml_nesting_depth(bytes) > MAX_TOML_DEPTH)
        throw ConfigError(QStringLiteral("config.toml nests its tables, keys or lists more than %1 "
                                         "levels deep; it is not read")
                              .arg(MAX_TOML_DEPTH)
                              .toStdString());
    try {
        root = toml::parse(bytes);
    } catch (const toml::parse_error& e) {
        const auto& where_ = e.source().begin;
        throw ConfigError(QStringLiteral("config.toml is not valid TOML (line %1, column %2): %3")
                              .arg(where_.line)
                              .arg(where_.column)
                              .arg(qs(e.description()))
                              .toStdString());
    }

    // Begins with the defaults, which is why the sections below have nothing to do when a key is
    // missing.
    Config c;
    const QString top;
    // Texts meant for the display have a limit of their own; the other strings use MAX_TEXT.
    in.take(root, top, "dj_name", c.dj_name, MAX_NAME_LENGTH);
    in.take(root, top, "venue", c.venue, MAX_NAME_LENGTH);
    in.take(root, top, "milonga_name", c.milonga_name, MAX_NAME_LENGTH);
    in.take(root, top, "language", c.language);
    in.take(root, top, "show_credits", c.show_credits);
    in.take(root, top, "debug_logging", c.debug_logging);
    in.take(root, top, "filter_pattern_mode", c.filter_pattern_mode);

    if (auto t = in.section_table(root, "display", QStringLiteral("display"))) {
        const QString s = QStringLiteral("display");
        auto& d = c.display;
        in.take(*t, s, "x", d.x);
        in.take(*t, s, "y", d.y);
        in.take(*t, s, "width", d.width);
        in.take(*t, s, "height", d.height);
        in.take(*t, s, "always_on_top", d.always_on_top);
        in.take(*t, s, "track_zoom", d.track_zoom);
        in.take(*t, s, "msg_transparency", d.msg_transparency);
        in.take(*t, s, "orchestra_images_dir", d.orchestra_images_dir);
        in.take(*t, s, "bg_opacity", d.bg_opacity);
        in.take(*t, s, "artwork_source", d.artwork_source);
    }

    if (auto t = in.section_table(root, "layout", QStringLiteral("layout"))) {
        in.pane(t, "clock", c.layout.clock);
        in.pane(t, "carousel", c.layout.carousel);
        in.pane(t, "track", c.layout.track);
        in.pane(t, "dj_name", c.layout.dj_name);
        in.pane(t, "artwork", c.layout.artwork);
    }

    if (auto t = in.section_table(root, "tanda", QStringLiteral("tanda"))) {
        // An array replaces the default cycle as a whole, even when it is empty. Entries that are
        // not strings are left out and the later ones move up: "Tango", 5, "Vals" becomes a cycle
        // of two. Whether a name is a genre is not checked here.
        if (const toml::node* n = t->get("cycle")) {
            if (auto arr = n->as_array()) {
                QStringList cycle;
                for (const auto& item : *arr) {
                    if (auto s = item.as_string())
                        cycle << in.text(s->get(), QStringLiteral("tanda.cycle"), MAX_NAME_LENGTH);
                    else
                        in.wrong_type(QStringLiteral("an entry of tanda.cycle"), "a string");
                }
                c.tanda.cycle = cycle;
            } else {
                in.wrong_type(QStringLiteral("tanda.cycle"), "a list");
            }
        }
        if (const toml::node* n = t->get("cycle_max")) {
            if (auto arr = n->as_array()) {
                QList<int> sizes;
                for (const auto& item : *arr) {
                    if (auto i = as_int(item))
                        sizes << *i;
                    else
                        in.wrong_type(QStringLiteral("an entry of tanda.cycle_max"),
                                      "a whole number");
                }
                // Position counts in this list, because max_for looks a maximum up by its index.
                c.tanda.cycle_max = sizes;
            } else {
                in.wrong_type(QStringLiteral("tanda.cycle_max"), "a list");
            }
        }
        in.take(*t, QStringLiteral("tanda"), "closing_message", c.tanda.closing_message,
                MAX_NAME_LENGTH);
    }

    // The two applications have tables inside this one, so they are looked up in it and not at the
    // root.
    if (auto t = in.section_table(root, "listeners", QStringLiteral("listeners"))) {
        in.take(*t, QStringLiteral("listeners"), "active", c.listeners.active);
        if (auto tr = in.section_table(*t, "traktor", QStringLiteral("listeners.traktor"))) {
            const QString s = QStringLiteral("listeners.traktor");
            auto& k = c.listeners.traktor;
            in.take(*tr, s, "mode", k.mode);
            in.take(*tr, s, "file_path", k.file_path);
            in.take(*tr, s, "broadcast_port", k.broadcast_port);
            in.take(*tr, s, "metadata_path", k.metadata_path);
            in.take(*tr, s, "metadata_source", k.metadata_source);
            in.take(*tr, s, "source_password", k.source_password);
        }
        if (auto vd = in.section_table(*t, "virtualdj", QStringLiteral("listeners.virtualdj"))) {
            const QString s = QStringLiteral("listeners.virtualdj");
            auto& v = c.listeners.virtualdj;
            in.take(*vd, s, "mode", v.mode);
            in.take(*vd, s, "file_path", v.file_path);
            in.take(*vd, s, "http_url", v.http_url);
        }
    }
    // A file-based Traktor mode without a file cannot run; broadcast needs no path.
    auto& tk = c.listeners.traktor;
    // Done outside the section block, so that it holds for the defaults too when the file has no
    // listeners table.
    if ((tk.mode == u"file" || tk.mode == u"nml") && tk.file_path.isEmpty())
        tk.mode = QStringLiteral("broadcast");

    if (auto t = in.section_table(root, "resolver", QStringLiteral("resolver")))
        in.take(*t, QStringLiteral("resolver"), "min_score", c.resolver.min_score);
    if (auto t = in.section_table(root, "database", QStringLiteral("database")))
        in.take(*t, QStringLiteral("database"), "path", c.database.path);
    if (auto t = in.section_table(root, "traditional", QStringLiteral("traditional"))) {
        in.take(*t, QStringLiteral("traditional"), "cumparsita_as_closing",
                c.traditional.cumparsita_as_closing);
        in.take(*t, QStringLiteral("traditional"), "cortinas_as_separators",
                c.traditional.cortinas_as_separators);
    }
    if (auto t = in.section_table(root, "learning", QStringLiteral("learning")))
        in.take(*t, QStringLiteral("learning"), "enabled", c.learning.enabled);

    if (auto t = in.section_table(root, "transform", QStringLiteral("transform"))) {
        if (const toml::node* n = t->get("rules")) {
            if (const auto* arr = n->as_array()) {
                const QString s = QStringLiteral("transform.rules");
                for (const auto& item : *arr) {
                    // A rule that cannot be applied is left out alone; the others still apply.
                    const auto* rt = item.as_table();
                    if (!rt || !rt->get("find") || !rt->get("replace")) {
                        in.warn(QStringLiteral("config: a transform rule without a find and a "
                                               "replace text is left out"));
                        continue;
                    }
                    TextRule rule;
                    in.take(*rt, s, "find", rule.find);
                    in.take(*rt, s, "replace", rule.replace);
                    in.take(*rt, s, "enabled", rule.enabled);
                    // The rules keep the order they have in the file, and to_toml writes them in
                    // that order again.
                    c.transform.rules << rule;
                }
            } else {
                in.wrong_type(QStringLiteral("transform.rules"), "a list of tables");
            }
        }
    }

    // Older files called the presets "profiles".
    const toml::table* presets = in.section_table(root, "presets", QStringLiteral("presets"));
    // The old name is also tried when presets exists but is empty, as section_table gives null for
    // both. to_toml writes only the new name, so a saved file has moved over.
    if (!presets)
        presets = in.section_table(root, "profiles", QStringLiteral("profiles"));
    if (presets)
        c.presets = in.to_variant(*presets, QStringLiteral("presets")).toMap();

    if (auto t = in.section_table(root, "session", QStringLiteral("session"))) {
        in.take(*t, QStringLiteral("session"), "log_dir", c.session.log_dir);
        in.take(*t, QStringLiteral("session"), "sessions_subdir", c.session.sessions_subdir);
    }

    // Splitters may have any number of panes, hence -1; a window needs exactly four numbers.
    c.splitters = in.size_lists(in.section_table(root, "splitters", QStringLiteral("splitters")),
                                "splitters", -1);
    c.windows =
        in.size_lists(in.section_table(root, "windows", QStringLiteral("windows")), "windows", 4);
    if (!warnings) {
        for (const QString& w : std::as_const(collected))
            qCWarning(lcConfig, "%s", qUtf8Printable(w));
    }
    return c;
}

// Writes each setting, also those still at their default. Only the fields of Config are written,
// so comments and unknown keys of a file edited by hand do not survive a save that replaces it. A
// new setting needs a line here and one in from_toml, under the same table and key.
QString Config::to_toml() const
{
    TomlWriter w;
    // These have to come before the first table header, because TOML counts every later key as
    // part of the table above it.
    w.put("dj_name", dj_name);
    w.put("venue", venue);
    w.put("milonga_name", milonga_name);
    w.put("language", language);
    w.put("show_credits", show_credits);
    w.put("debug_logging", debug_logging);
    w.put("filter_pattern_mode", filter_pattern_mode);

    w.table(QStringLiteral("display"));
    w.put("x", display.x);
    w.put("y", display.y);
    w.put("width", display.width);
    w.put("height", display.height);
    w.put("always_on_top", display.always_on_top);
    w.put("track_zoom", display.track_zoom);
    w.put("msg_transparency", display.msg_transparency);
    w.put("orchestra_images_dir", display.orchestra_images_dir);
    w.put("bg_opacity", display.bg_opacity);
    w.put("artwork_source", display.artwork_source);

    write_pane(w, "clock", layout.clock);
    write_pane(w, "carousel", layout.carousel);
    write_pane(w, "track", layout.track);
    write_pane(w, "dj_name", layout.dj_name);
    write_pane(w, "artwork", layout.artwork);

    w.table(QStringLiteral("tanda"));
    w.put("cycle", tanda.cycle);
    w.put("cycle_max", tanda.cycle_max);
    w.put("closing_message", tanda.closing_message);

    w.table(QStringLiteral("listeners"));
    // For the same reason active must stand before the header of listeners.traktor.
    w.put("active", listeners.active);
    w.table(QStringLiteral("listeners.traktor"));
    w.put("mode", listeners.traktor.mode);
    w.put("file_path", listeners.traktor.file_path);
    w.put("broadcast_port", listeners.traktor.broadcast_port);
    w.put("metadata_path", listeners.traktor.metadata_path);
    w.put("metadata_source", listeners.traktor.metadata_source);
    w.put("source_password", listeners.traktor.source_password);
    w.table(QStringLiteral("listeners.virtualdj"));
    w.put("mode", listeners.virtualdj.mode);
    w.put("file_path", listeners.virtualdj.file_path);
    w.put("http_url", listeners.virtualdj.http_url);

    w.table(QStringLiteral("resolver"));
    w.put("min_score", resolver.min_score);
    w.table(QStringLiteral("database"));
    w.put("path", database.path);
    w.table(QStringLiteral("traditional"));
    w.put("cumparsita_as_closing", traditional.cumparsita_as_closing);
    w.put("cortinas_as_separators", traditional.cortinas_as_separators);
    w.table(QStringLiteral("learning"));
    w.put("enabled", learning.enabled);

    // An array of tables with no entries cannot be written with double-bracket headers, so an
    // empty rule list is spelled out as a value.
    if (transform.rules.isEmpty()) {
        w.table(QStringLiteral("transform"));
        w.raw(QStringLiteral("rules"), QStringLiteral("[]"));
    } else {
        for (const auto& rule : transform.rules) {
            w.array_table(QStringLiteral("transform.rules"));
            w.put("find", rule.find);
            w.put("replace", rule.replace);
            w.put("enabled", rule.enabled);
        }
    }

    w.table(QStringLiteral("presets"));
    // Each preset is one line here, with its inner tables written inline.
    for (auto it = presets.cbegin(); it != presets.cend(); ++it)
        w.raw(it.key(), toml_value(it.value()));
    w.table(QStringLiteral("session"));
    w.put("log_dir", session.log_dir);
    w.put("sessions_subdir", session.sessions_subdir);
    w.table(QStringLiteral("splitters"));
    for (const auto& [k, v] : splitters)
        w.raw(k, int_list(v));
    w.table(QStringLiteral("windows"));
    for (const auto& [k, v] : windows)
        w.raw(k, int_list(v));
    return w.text();
}

// A missing file is no error and gives the defaults. A file that exists but cannot be read or
// parsed throws ConfigError.
Config Config::load(QStringList* warnings)
{
    Config c;
    const QString file = path();
    if (QFileInfo::exists(file)) {
        const QByteArray bytes = read_whole(file);
        // Collected in a list of its own, so that the guard below is set whether or not the caller
        // asked for the warnings.
        QStringList found;
        c = from_toml(QString::fromUtf8(bytes), &found);
        // The hash covers the bytes as read, because save compares it with the bytes on disk and
        // not with the parsed settings.
        if (!found.isEmpty())
            c.file_guard.warned_file_hash = file_hash(bytes);
        if (warnings)
            *warnings << found;
        else
            for (const QString& w : std::as_const(found))
                qCWarning(lcConfig, "%s", qUtf8Printable(w));
    }
    // An empty path is filled in with whatever is found on this machine, and the next save writes
    // that path to the file.
    if (c.listeners.virtualdj.file_path.isEmpty())
        c.listeners.virtualdj.file_path = detect_virtualdj_nowplaying();
    return c;
}

// Catches ConfigError only; other exceptions pass through. On failure the report holds the reason
// and, if it worked, the path of the copy, while the returned settings are the defaults. In that
// case report.warnings gains nothing, because load hands its warnings over only after the parse
// has succeeded.
Config Config::load_or_recover(ConfigLoadReport& report)
{
    try {
        return load(&report.warnings);
    } catch (const ConfigError& e) {
        const QString file = path();
        const QString bad = file + QStringLiteral(".bad");
        report.failure = QString::fromUtf8(e.what());
        // Read under the same bounds as the load, so that a FIFO or a device in the file's place
        // is not copied (it would block or never end); the older kept copy is replaced only once
        // the new one is whole.
        const metadata::BoundedRead current =
            metadata::read_regular_file(file, metadata::MAX_TEXT_FILE_BYTES);
        // write_file_atomically returns an error text, so an empty one means success. kept_copy
        // stays empty if either the read or the write fails.
        if (current.ok() && write_file_atomically(bad, current.bytes).isEmpty())
            report.kept_copy = bad;
        Config c;
        // Without a copy, the DJ's only version of their settings is that file.
        c.file_guard.keep_file = report.kept_copy.isEmpty();
        c.listeners.virtualdj.file_path = detect_virtualdj_nowplaying();
        return c;
    }
}

// The checks run from cheapest to most final: refuse, compare, make the folder, back up, and only
// then replace. Each failure throws before the settings file has been touched.
void Config::save() const
{
    const QString file = path();
    if (file_guard.keep_file)
        throw ConfigError(QStringLiteral("%1 could not be read and no copy of it could be kept, "
                                         "so it is not replaced; repair or remove it and restart")
                              .arg(QDir::toNativeSeparators(file))
                              .toStdString());
    const QByteArray bytes = to_toml().toUtf8();
    const metadata::BoundedRead existing =
        metadata::read_regular_file(file, metadata::MAX_TEXT_FILE_BYTES);
    // A missing file is the normal first save. With any other read error the present content is
    // unknown, so it can be neither compared nor backed up, and the file is left alone.
    if (!existing.ok() && existing.status != metadata::ReadStatus::Missing)
        throw ConfigError(
            QStringLiteral("%1, so it is not replaced").arg(existing.error).toStdString());
    const QByteArray& current = existing.bytes;
    // The window persisters save on first show: an unchanged tree is not a reason to write.
    if (current == bytes)
        return;
    const QString dir = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(dir))
        throw ConfigError(QStringLiteral("cannot create the folder %1")
                              .arg(QDir::toNativeSeparators(dir))
                              .toStdString());
    // The hash matches only while the file on disk is still the one that gave warnings. Once it
    // has been replaced by different bytes, later saves skip this step, so they do not overwrite
    // the backup with the new settings.
    if (!file_guard.warned_file_hash.isEmpty() &&
        file_hash(current) == file_guard.warned_file_hash) {
        // The values that did not load are still in that file; the DJ may want them back.
        const QString backup = file + QStringLiteral(".bak");
        const QString error = write_file_atomically(backup, current);
        // Without a backup the replacement is called off, since it would drop the values that did
        // not load.
        if (!error.isEmpty())
            throw ConfigError(
                QStringLiteral("cannot keep a copy of %1 as %2 before replacing it: %3")
                    .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(backup), error)
                    .toStdString());
        qCInfo(lcConfig, "The previous settings file was kept as %s",
               qUtf8Printable(QDir::toNativeSeparators(backup)));
    }
    // Written beside the file and renamed into place, so a crash or a full disk never leaves
    // half a file.
    if (const QString error = write_file_atomically(file, bytes); !error.isEmpty())
        throw ConfigError(QStringLiteral("cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(file), error)
                              .toStdString());
}

// The two endings follow kept_copy, the same value that decides in load_or_recover whether save is
// blocked. Keep them in step, or the message would promise something that save does not do.
QString describe_config_failure(const ConfigLoadReport& report)
{
    const QString file = QDir::toNativeSeparators(Config::path());
    QString text = QStringLiteral("Your settings file could not be read:\n") + file +
                   QStringLiteral("\n\n") + report.failure +
                   QStringLiteral("\n\nSoravel starts with the default settings. ");
    if (!report.kept_copy.isEmpty()) {
        text += QStringLiteral("The file was kept as:\n") +
                QDir::toNativeSeparators(report.kept_copy) +
                QStringLiteral("\n\nCopy what you need from it into the new settings, or repair "
                               "it and rename it back to config.toml while Soravel is closed.");
    } else {
        text += QStringLiteral("No copy of the file could be kept, so it is left as it is and "
                               "nothing you change in this session is saved. Repair or remove it, "
                               "then restart Soravel.");
    }
    return text;
}

QString Config::db_path() const
{
    // The tilde is expanded only when the path is used, so the setting itself, and the file it is
    // saved to, keep the short form.
    if (!database.path.isEmpty())
        return expand_home(database.path);
    // The installed copy, else the one compiled into the build tree.
    return metadata::shipped_data_dir() + QStringLiteral("/recordings.db");
}

// Returns short names for the applications found, Traktor before VirtualDJ, or an empty list. Only
// folders are looked at; nothing in them is opened. The folders come in as a parameter, so the
// result depends on the paths given and not on the current user's home.
QStringList detect_dj_apps(const DjAppFolders& folders)
{
    QStringList apps;
    const QString ni = on_desktop_with_documents()
                           ? folders.home + QStringLiteral("/Documents/Native Instruments")
                           : folders.home + QStringLiteral("/.local/share/NativeInstruments");
    const QDir niDir(ni);
    if (niDir.exists()) {
        // The wildcard covers folders whose names continue after Traktor, such as one with a
        // version number. The match respects case, and plain files do not count.
        const QStringList traktors =
            niDir.entryList(QStringList{QStringLiteral("Traktor*")},
                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::CaseSensitive, QDir::Name);
        if (!traktors.isEmpty())
            apps << QStringLiteral("traktor");
    }
    for (const auto& candidate : virtualdj_candidates(folders)) {
        if (QFileInfo(candidate).isDir()) {
            apps << QStringLiteral("virtualdj");
            // Stops after the first folder, so that the name appears once even if both candidates
            // exist.
            break;
        }
    }
    return apps;
}

// Goes through the folders in order and tries both file names in each, so a file in an earlier
// folder wins whichever of the names it has. A folder called nowplaying does not count. An empty
// result means nothing was found, and load then leaves the setting empty.
QString detect_virtualdj_nowplaying(const DjAppFolders& folders)
{
    for (const auto& candidate : virtualdj_candidates(folders)) {
        for (const auto& name : {QStringLiteral("nowplaying"), QStringLiteral("nowplaying.txt")}) {
            const QString file = candidate + u'/' + name;
            if (QFileInfo(file).isFile())
                return file;
        }
    }
    return {};
}

} // namespace soravel
