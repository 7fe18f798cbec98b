#pragma once

#include <QLoggingCategory>
#include <QString>

// One logging category per logger name; the category name is the logger name written in the log.
// Code elsewhere declares its own categories next to the code that uses them.
namespace soravel {
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
Q_DECLARE_LOGGING_CATEGORY(lcTanda)
Q_DECLARE_LOGGING_CATEGORY(lcWorker)
} // namespace soravel

// The application's one rotating log file. Until configure() runs, messages go to stderr as Qt
// writes them by default; afterwards they go only to the file.
namespace soravel {

inline constexpr qint64 LOG_MAX_BYTES = 1'000'000;

// The folder holding soravel.log and its single backup soravel.log.1.
QString log_dir();

// Creates the log folder and sends every message to soravel.log there. The level is DEBUG when
// `debug` is true or SORAVEL_DEBUG is set to anything non-empty, INFO otherwise; Qt's own
// categories stay at WARNING either way so that they do not bury the application's lines.
void configure(bool debug);

// Applies the level rule of configure() again, e.g. after the preferences changed.
void set_debug_logging(bool debug);

// configure() with the folder and size limit spelled out; tests use a scratch folder and a small
// limit. Returns false (and leaves messages on stderr) when the file cannot be opened.
bool configure_log(const QString& dir, qint64 max_bytes, bool debug);

// Closes the log file and gives messages back to Qt's default handler and filter rules.
void detach_log();

} // namespace soravel
