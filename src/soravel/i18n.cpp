/*
 * Turns English keys into French or Spanish text and builds localized month names and dates.
 * set_language() settles on a language code, publishes the matching table through one atomic
 * pointer and then swaps Qt's own catalogue. tr() and current_language() read that pointer on
 * every call, so a switch takes effect at the next lookup, while text already handed out stays as
 * it was. The tables are queried directly and are not installed on the application object.
 */
#include "soravel/i18n.h"

#include <QRegularExpression>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QStringList>
#include <QTranslator>

#include <array>
#include <atomic>

namespace soravel {

namespace {

// Lookups match on context as well as key, so entries compiled under another context would not be
// found and tr() would return the English key.
constexpr char CONTEXT[] = "soravel";

struct Tables {
    QTranslator french;
    QTranslator spanish;
};

// Loaded once on first use and never freed: a listener thread still running its last lookup while
// the process exits must not find the tables destroyed under it.
const Tables& tables()
{
    // Initialization of a function-local static is thread-safe, so concurrent first callers share
    // one load. A table that fails to load stays empty, and its language then shows the English
    // keys.
    static const Tables* const loaded = [] {
        auto* t = new Tables;
        if (!t->french.load(QStringLiteral(":/i18n/soravel_fr.qm")))
            qWarning("French interface table missing from the resources");
        if (!t->spanish.load(QStringLiteral(":/i18n/soravel_es.qm")))
            qWarning("Spanish interface table missing from the resources");
        return t;
    }();
    return *loaded;
}

// The one thing a language switch changes; readers on other threads see the old or the new table,
// never a mix. Null means English.
std::atomic<const QTranslator*> active_table{nullptr};

// Qt's own catalogue for the active language, installed on the application object.
QPointer<QTranslator> qt_catalogue;

using Months = std::array<const char*, 12>;

constexpr Months ENGLISH_MONTHS = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr Months FRENCH_MONTHS = {"janvier",   "février", "mars",     "avril",
                                  "mai",       "juin",    "juillet",  "août",
                                  "septembre", "octobre", "novembre", "décembre"};
constexpr Months SPANISH_MONTHS = {"enero",      "febrero", "marzo",     "abril",
                                   "mayo",       "junio",   "julio",     "agosto",
                                   "septiembre", "octubre", "noviembre", "diciembre"};

QString month_in(const QString& language, int month)
{
    if (month < 1 || month > 12)
        return {};
    const Months& names = language == QLatin1String("fr")   ? FRENCH_MONTHS
                          : language == QLatin1String("es") ? SPANISH_MONTHS
                                                            : ENGLISH_MONTHS;
    // The names hold accented letters as UTF-8 bytes, hence fromUtf8; month 3 reads index 2.
    return QString::fromUtf8(names[static_cast<std::size_t>(month - 1)]);
}

void install_qt_catalogue(const QString& code)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // The catalogue is a child of the application object, so it may already have been destroyed
    // with it; the QPointer is null in that case, which prevents a second delete.
    if (qt_catalogue) {
        QCoreApplication::removeTranslator(qt_catalogue);
        delete qt_catalogue;
    }
    // Qt's built-in texts are English, so removing the previous catalogue is enough.
    if (code.isEmpty() || code == QLatin1String("en"))
        return;
    auto* catalogue = new QTranslator(app);
    if (catalogue->load(QStringLiteral("qtbase_") + code,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(catalogue);
        qt_catalogue = catalogue;
    } else {
        delete catalogue;
    }
}

} // namespace

QString tr(const QString& text)
{
    const QTranslator* table = active_table.load(std::memory_order_acquire);
    if (!table || text.isEmpty())
        return text;
    // An entry missing from the table comes back empty, which selects the key itself below.
    const QString translated = table->translate(CONTEXT, text.toUtf8().constData());
    return translated.isEmpty() ? text : translated;
}

QString system_language(const QLocale& system)
{
    const QString name = system.name();
    return name.isEmpty() ? QStringLiteral("en") : name.left(2);
}

void set_language(const QString& code, const QLocale& system)
{
    const QString chosen = code == QLatin1String("system") ? system_language(system) : code;
    const QTranslator* table = nullptr;
    if (chosen == QLatin1String("fr"))
        table = &tables().french;
    else if (chosen == QLatin1String("es"))
        table = &tables().spanish;
    // The release store pairs with the acquire loads in the readers, so a thread that sees the
    // pointer also sees a fully loaded table. It precedes the catalogue swap because that can send
    // LanguageChange events, whose handlers may call tr().
    active_table.store(table, std::memory_order_release);
    install_qt_catalogue(chosen);
}

QString current_language()
{
    const QTranslator* table = active_table.load(std::memory_order_acquire);
    if (table == nullptr)
        return QStringLiteral("en");
    // The pointer is only ever null or one of the two tables, so anything that is not French is
    // Spanish.
    return table == &tables().french ? QStringLiteral("fr") : QStringLiteral("es");
}

QString month_name(int month)
{
    return month_in(current_language(), month);
}

QString format_date(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() == 1)
        return parts.front();

    bool ok = false;
    const int month = parts[1].toInt(&ok);
    if (!ok || month < 1 || month > 12)
        return text;
    // Month and joiner must come from the same language even if it is switched meanwhile.
    const QString language = current_language();
    // Spanish joins the parts with "de": "15 de marzo de 1942"; the others with a blank.
    const QString join =
        language == QLatin1String("es") ? QStringLiteral(" de ") : QStringLiteral(" ");

    // "1942-03-15" gives "March 1942" here in English, then "15 March 1942" below.
    QString formatted = month_in(language, month) + join + parts[0];
    if (parts.size() >= 3) {
        const int day = parts[2].toInt(&ok);
        // A day that is not a number is dropped, leaving month and year; "05" becomes 5.
        if (ok)
            formatted = QString::number(day) + join + formatted;
    }
    return formatted;
}

QString credit_line()
{
    // The key contains a non-ASCII dash, so it must be decoded as UTF-8 to match its table entry.
    return tr(QString::fromUtf8(CREDIT_LINE));
}

QString fill(const QString& pattern, const QStringList& values)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{(\\d+)\\}"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const auto match = it.next();
        const int index = match.captured(1).toInt();
        out += pattern.mid(last, match.capturedStart() - last);
        // With the single value "3", "{0} of {1}" becomes "3 of {1}".
        out += index < values.size() ? values.at(index) : match.captured();
        last = match.capturedEnd();
    }
    // Copies the text after the last placeholder, or the whole pattern when there was none.
    out += pattern.mid(last);
    return out;
}

} // namespace soravel
