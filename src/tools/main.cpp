/*
 * Turns a command line into one call of a tool function and hands that function's result back as
 * the process exit status. A fixed table pairs each command word with its help text and function,
 * and both the help screen and the dispatch loop walk it, so a new entry appears in both. Help and
 * version requests are answered before the lookup.
 */
#include "soravel/version.h"
#include "tools/commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// `run` receives the arguments after the command word, and its return value becomes the exit
// status.
struct Command {
    const char* name;
    const char* summary;
    std::function<int(const QStringList&)> run;
};

const std::vector<Command>& commands()
{
    // Built on the first call and shared afterwards; the help lists commands in this order.
    static const std::vector<Command> table = {
        {"djdb",
         "look a track up in a DJ application's database (JSON), or import a Traktor HTML export",
         soravel::tools::cmd_djdb},
        {"evaluate",
         "measure identification on generated DJ tags and non-tango tracks (Markdown report)",
         soravel::tools::cmd_evaluate},
        {"import-discography", "import an HTML discography export into a recordings table",
         soravel::tools::cmd_import_discography},
        {"normalize", "print the search-key form of each line of standard input",
         soravel::tools::cmd_normalize},
        {"resolve", "resolve title/artist text to a recording or a cortina (JSON lines)",
         soravel::tools::cmd_resolve},
        {"store", "compile the discography CSV files into the recordings store and lexicons",
         soravel::tools::cmd_store},
        {"session", "print a session file's summary (JSON) or export it (csv, txt, m3u8, html)",
         soravel::tools::cmd_session},
        {"similarity", "score TSV pairs s1<TAB>s2 from standard input with every scorer",
         soravel::tools::cmd_similarity},
    };
    return table;
}

void print_help(QTextStream& out)
{
    out << "Usage: soravel-cli <command> [options]\n\n"
        << "Headless tools over the Soravel resolution library.\n\n"
        << "Commands:\n";
    for (const auto& c : commands())
        out << "  " << QString::fromLatin1(c.name).leftJustified(14) << QString::fromUtf8(c.summary)
            << '\n';
    out << "\nOptions:\n"
        << "  -h, --help     show this help\n"
        << "  --version      show the version and build\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before `arguments()` is read below.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Soravel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Soravel"));

    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    // The empty test comes first because `first()` needs a non-empty list.
    if (args.isEmpty() || args.first() == QLatin1String("-h") ||
        args.first() == QLatin1String("--help")) {
        print_help(out);
        // Help that was asked for succeeds; a missing command is a usage error, with status 2 like
        // an unknown one.
        return args.isEmpty() ? 2 : 0;
    }
    if (args.first() == QLatin1String("--version")) {
        out << "soravel-cli " << soravel::VERSION << " (build " << soravel::BUILD << ")\n";
        return 0;
    }
    // Removes the command word too: `resolve a b` leaves `a b` for the tool.
    const QString name = args.takeFirst();
    for (const auto& c : commands()) {
        // The match is exact and case-sensitive, so `Resolve` is unknown.
        if (name == QLatin1String(c.name)) {
            try {
                return c.run(args);
            } catch (const std::exception& e) {
                // An exception escaping a tool becomes one line on standard error and status 1,
                // distinct from the usage status 2.
                err << "soravel-cli " << name << ": " << QString::fromUtf8(e.what()) << '\n';
                return 1;
            }
        }
    }
    err << "soravel-cli: unknown command '" << name << "'\n\n";
    err.flush();
    print_help(err);
    return 2;
}
