// traktor_nowplaying: receives the DJ software's broadcast on a local port, as an Icecast server
// would, and keeps a text file holding the track now playing.

#include "helper/now_playing_helper.h"
#include "helper/request_guard.h"
#include "helper/termination.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

using namespace soravel::helper;

// Checks the command line completely before anything is opened. Exit status 2 means a wrong
// command line and 1 a helper that could not start; otherwise the status is that of the event
// loop.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("traktor_nowplaying"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Receives an Icecast-style Ogg broadcast on 127.0.0.1 and keeps OUTPUT_FILE "
                       "holding the track now playing, rendered through TEMPLATE. The source "
                       "password is read from the environment variable %1 (default \"%2\").")
            .arg(QLatin1StringView(SOURCE_PASSWORD_VARIABLE),
                 QLatin1StringView(DEFAULT_SOURCE_PASSWORD)));
    const QCommandLineOption help_option = parser.addHelpOption();
    const QCommandLineOption port_option(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Port to listen on, on 127.0.0.1 only (default 8000)."),
        QStringLiteral("PORT"), QStringLiteral("8000"));
    const QCommandLineOption output_option({QStringLiteral("o"), QStringLiteral("output")},
                                           QStringLiteral("File to keep the current track in."),
                                           QStringLiteral("OUTPUT_FILE"));
    const QCommandLineOption format_option(
        {QStringLiteral("f"), QStringLiteral("format")},
        QStringLiteral(
            "Template of the file's line, with the placeholders {{artist}} and {{title}} "
            "(default \"%1\").")
            .arg(DEFAULT_FORMAT),
        QStringLiteral("TEMPLATE"), DEFAULT_FORMAT);
    const QCommandLineOption verbose_option(
        {QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Report connections and tracks on the error output."));
    parser.addOptions({port_option, output_option, format_option, verbose_option});

    // parse() only reports failure, whereas process() would print its own message and exit. This
    // way errors carry the prefix that report adds and end with status 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        report(parser.errorText() + QStringLiteral(" (see --help)"));
        return 2;
    }
    // showHelp ends the process. It comes before the checks below, so that --help works without an
    // output file.
    if (parser.isSet(help_option))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty()) {
        report(QStringLiteral("unexpected argument \"%1\" (see --help)")
                   .arg(parser.positionalArguments().constFirst()));
        return 2;
    }

    HelperOptions options;
    bool port_ok = false;
    const uint port = parser.value(port_option).toUInt(&port_ok);
    // The range is checked on the wide type, before the cast: 65536 would become 0 as a quint16.
    // Text such as "abc" or "-1" fails the conversion and leaves port_ok false.
    if (!port_ok || port == 0 || port > 65535) {
        report(QStringLiteral("the port must be a number from 1 to 65535, not \"%1\"")
                   .arg(parser.value(port_option)));
        return 2;
    }
    options.port = static_cast<quint16>(port);
    // Only tests that the option was given; an empty path gets through here and is turned down by
    // start(), with status 1.
    if (!parser.isSet(output_option)) {
        report(QStringLiteral("an output file is required: -o OUTPUT_FILE (see --help)"));
        return 2;
    }
    options.output_path = parser.value(output_option);
    // Gives the default template when the option is absent.
    options.format = parser.value(format_option);
    options.verbose = parser.isSet(verbose_option);
    // From the environment, not an option: the command line is visible to every user.
    options.source_password = qgetenv(SOURCE_PASSWORD_VARIABLE);

#ifdef Q_OS_UNIX
    // A parent that stops reading the error output must not be able to kill the helper with it.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Declared after app, so it is destroyed first and its timer and server do not outlive the
    // application object.
    NowPlayingHelper helper(options);
    // The port is already bound when the event loop starts, so a busy port ends the program here
    // with a message instead of leaving it running without a listener.
    if (!helper.start()) {
        report(helper.error_string());
        return 1;
    }
    quit_on_termination_signals(app);
    return QCoreApplication::exec();
}
