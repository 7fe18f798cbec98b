#pragma once

#include "soravel/session/export.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace soravel {

class SessionDb;

// The session as one self-contained HTML page (summary cards, genre, orchestra and decade bars, a
// sortable and searchable track listing). It embeds its stylesheet and script and refers to no
// other file or address, so it can be opened or mailed on its own. Every session text is escaped.
QString build_html_report(const std::vector<LogEntry>& entries, const SessionHeader& header);
// The same with the generation time of the footer given.
QString build_html_report(const std::vector<LogEntry>& entries, const SessionHeader& header,
                          const QDateTime& generated_at);

// Writes the report as UTF-8 with the platform's line ends, replacing `path` atomically; throws
// Error when it cannot be written.
void export_html(SessionDb& db, const QString& path);
// The same from a session file opened read-only: the file is never changed. Throws Error when it
// cannot be read.
void export_html(const QString& session_file, const QString& path);

} // namespace soravel
