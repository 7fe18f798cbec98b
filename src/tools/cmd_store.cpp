/*
 * Compiles a folder of discography CSV files into the recordings store and its lexicons, then
 * prints what was read, written, skipped and trimmed. The arguments are checked here and the work
 * is done by build_store, whose summary is the sole source of the report. Skipped rows do not
 * change the exit status; a report that cannot be written does.
 */
#include "tools/commands.h"
#include "tools/store_compiler.h"

#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>
#include <map>

namespace soravel::tools {

namespace {

int usage()
{
    QTextStream(stderr) << "usage: soravel-cli store build --source DIR --out DIR [--encrypt]\n"
                        << "Compiles the discography CSV files of DIR into recordings.db and the\n"
                        << "lexicons source/{title,orchestra,singer,exceptions}.csv.\n";
    return 2;
}

// Prints the totals first, then the counts by reason, then each issue in the order the build
// recorded it.
void print_summary(QTextStream& out, const StoreBuildSummary& s, const QString& out_dir)
{
    std::map<QString, int> skipped;
    std::map<QString, int> trimmed;
    // The conditional selects which map to count in, and operator[] starts a new reason at 0. Two
    // skipped issues with the same reason leave 2 under it.
    for (const SourceIssue& issue : s.issues)
        ++(issue.skipped ? skipped : trimmed)[issue.reason];

    out << "read " << s.files_read << " files, " << s.rows_read << " rows\n"
        << "wrote " << s.rows_written << " recordings (" << s.orchestras << " orchestras, "
        << s.singers << " singers) to "
        << QDir::toNativeSeparators(QDir(out_dir).filePath(QStringLiteral("recordings.db"))) << '\n'
        << "wrote lexicons of " << s.title_names << " titles, " << s.orchestra_names
        << " orchestras, " << s.singer_names << " singers to "
        << QDir::toNativeSeparators(QDir(out_dir).filePath(QStringLiteral("source"))) << '\n';
    // For reasons a with 2 and b with 3 this prints a total of 5 rows, then one indented line for
    // each reason in map order, which is sorted by text.
    const auto counts = [&](const char* what, const std::map<QString, int>& by_reason) {
        int total = 0;
        for (const auto& [reason, n] : by_reason)
            total += n;
        out << what << ' ' << total << " rows\n";
        for (const auto& [reason, n] : by_reason)
            out << "  " << n << ' ' << reason << '\n';
    };
    // The skipped total is printed even when it is 0, whereas the trimmed block appears only if
    // there is something in it.
    counts("skipped", skipped);
    if (!trimmed.empty())
        counts("kept without a value", trimmed);
    for (const SourceIssue& issue : s.issues) {
        out << issue.file << ':' << issue.line << ": " << (issue.skipped ? "skipped, " : "kept, ")
            << issue.reason;
        if (!issue.value.isEmpty())
            out << " '" << issue.value << '\'';
        out << '\n';
    }
}

} // namespace

// Builds the shipped data from the discographies; the build runs it, and a maintainer runs it by
// hand to see which source rows need attention.
int cmd_store(const QStringList& args)
{
    // The emptiness test must come first, since first() needs an element. The word build is
    // required ahead of the options, so --help in its place gets the short usage text.
    if (args.isEmpty() || args.first() != u"build")
        return usage();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Compile the discography CSV files into the recordings store and the "
                       "lexicons."));
    parser.addHelpOption();
    const QCommandLineOption source_opt(QStringLiteral("source"),
                                        QStringLiteral("Folder of the discography CSV files."),
                                        QStringLiteral("DIR"));
    const QCommandLineOption out_opt(
        QStringLiteral("out"),
        QStringLiteral("Output folder: recordings.db and source/*.csv are written there."),
        QStringLiteral("DIR"));
    const QCommandLineOption encrypt_opt(
        QStringLiteral("encrypt"), QStringLiteral("Write every file inside the asset container."));
    parser.addOptions({source_opt, out_opt, encrypt_opt});
    // mid(1) drops the word build; left in, it would count as a positional argument and be refused
    // by the next check.
    parser.process(QStringList{QStringLiteral("soravel-cli store build")} + args.mid(1));
    if (!parser.isSet(source_opt) || !parser.isSet(out_opt) ||
        !parser.positionalArguments().isEmpty())
        return usage();

    StoreBuildOptions options;
    options.encrypt = parser.isSet(encrypt_opt);
    const QString out_dir = parser.value(out_opt);
    const StoreBuildSummary summary = build_store(parser.value(source_opt), out_dir, options);

    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    print_summary(out, summary, out_dir);
    // Text waits in the stream's buffer, so a failed write may show in the status only after the
    // flush.
    out.flush();
    return out.status() == QTextStream::Ok ? 0 : 1;
}

} // namespace soravel::tools
