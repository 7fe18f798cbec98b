#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Interface language of the application. Every text shown to the user is written in English in the
// code and passed through tr(); French and Spanish tables are compiled into the program, English
// needs none. Inside QObject classes call it as soravel::tr, since QObject::tr hides it there.
// Marks a text that reaches tr() later, through a table: it stays a plain literal, and the
// translation test finds it as it finds the literals written inside tr().
#define SORAVEL_TR_NOOP(text) text

namespace soravel {

// English key of the application credit line shown on the welcome screen.
inline constexpr char CREDIT_LINE[] = "Soravel — tanda display for milongas";

// The active language's text for the English key, or the key itself when the table has none.
// Safe to call from any thread; placeholders such as {0} are filled by the caller afterwards.
QString tr(const QString& text);

// Makes "fr" or "es" the active table and any other code English; "system" is first replaced by
// system_language(system). Also installs Qt's own catalogue for the code when an application
// object exists, so Qt's standard buttons follow. GUI thread only.
void set_language(const QString& code, const QLocale& system = QLocale::system());

// "fr" or "es" when that table is active, otherwise "en".
QString current_language();

// The first two characters of the locale's name (e.g. "fr" for fr_FR), "en" when it has none.
QString system_language(const QLocale& system = QLocale::system());

// Month name 1–12 in the active language ("March", "mars", "marzo"); empty out of range.
QString month_name(int month);

// Display form of a recording date "YYYY", "YYYY-MM" or "YYYY-MM-DD": "1942",
// "March 1942" / "marzo de 1942", "15 March 1942" / "15 de marzo de 1942". A month that is not
// 1–12 gives the text back unchanged.
QString format_date(const QString& text);

// Fills {0}, {1}… of a translated text in one pass, so a value that itself contains "{1}" is
// never filled again; a placeholder without a value stays as written.
QString fill(const QString& pattern, const QStringList& values);

// The translated credit line.
QString credit_line();

} // namespace soravel
