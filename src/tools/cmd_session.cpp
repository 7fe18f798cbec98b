/*
 * Prints a session file's summary as one JSON object or exports the session in a chosen format.
 * The first word and the exact argument count select the action, and whatever fits neither ends in
 * the usage text with status 2. A failing summary is reported here with status 1, while an
 * exception from an exporter passes on to the caller.
 */
#include "tools/commands.h"

#include "metadata/json.h"
#include "soravel/session/database.h"
#include "soravel/session/export.h"
#include "soravel/session/report.h"

#include <QFile>
#include <QTextStream>

using soravel::metadata::Json;

namespace soravel::tools {

namespace {

// An absent time keeps its key with a default-constructed Json; a present one is written in whole
// seconds.
Json time_json(const std::optional<QDateTime>& t)
{
    return t ? Json(t->toString(Qt::ISODate)) : Json();
}

const char* const USAGE =
    "Usage: soravel-cli session summary FILE\n"
    "       soravel-cli session export FILE --format csv|txt|m3u8|html --output PATH\n"
    "Both open the session file read-only and never change it.\n";

// Returns the status, so that a caller can report and leave in one statement.
int usage(QTextStream& err, const QString& problem = QString())
{
    if (!problem.isEmpty())
        err << "soravel-cli session: " << problem << '\n';
    err << USAGE;
    return 2;
}

} // namespace

int cmd_session(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.size() >= 1 && (args[0] == u"-h" || args[0] == u"--help")) {
        QTextStream out(stdout);
        out << USAGE;
        return 0;
    }
    if (args.size() == 2 && args[0] == u"summary") {
        // Optional so that it can be declared outside the try block; past the catch it holds a
        // value, because the handler returns.
        std::optional<SessionSummary> summary;
        try {
            summary = summarize_session_file(args[1]);
        } catch (const std::exception& e) {
            err << "soravel-cli session: " << QString::fromUtf8(e.what()) << '\n';
            return 1;
        }
        const Json o = Json::object({
            {"path", summary->path},
            {"dj_name", summary->dj_name},
            {"venue", summary->venue},
            {"milonga_name", summary->milonga_name},
            {"started_at", time_json(summary->started_at)},
            {"ended_at", time_json(summary->ended_at)},
            {"tanda_count", summary->tanda_count},
            {"track_count", summary->track_count},
        });
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return 1;
        out.write(metadata::write_json(o) + '\n');
        return 0;
    }
    if (args.size() == 6 && args[0] == u"export") {
        QString format, output;
        // The two option pairs may come in either order: i is 2, then 4, with each value at i + 1.
        // Giving --format twice leaves output empty and is refused below.
        for (int i = 2; i + 1 < args.size(); i += 2) {
            if (args[i] == u"--format")
                format = args[i + 1];
            else if (args[i] == u"--output")
                output = args[i + 1];
            else
                return usage(err, QStringLiteral("unknown option ") + args[i]);
        }
        const QString file = args[1];
        if (output.isEmpty())
            return usage(err, QStringLiteral("--output PATH is required"));
        using Export = void (*)(const QString&, const QString&);
        // The four exporters share one signature. An unknown format returns before any of them
        // runs, so nothing has been written by then.
        Export write = nullptr;
        if (format == u"csv")
            write = export_csv;
        else if (format == u"txt")
            write = export_text;
        else if (format == u"m3u8")
            write = export_m3u8;
        else if (format == u"html")
            write = export_html;
        else
            return usage(err, QStringLiteral("unknown format '") + format + QLatin1Char('\''));
        // Refuses a device, a FIFO or the session's own files as the output (an Error, exit 1).
        write(file, output);
        return 0;
    }
    return usage(err);
}

} // namespace soravel::tools
