/*
 * Runs the Traktor listener in its three modes, text file, NML history and broadcast, and checks
 * the tracks and errors it signals. A test fills in the fixture's configuration and options,
 * creates the listener from them, attaches its signal spies and only then calls start(), so that
 * no early signal is missed; stop() ends the run. Expected signals are awaited with a long bound,
 * while silence is checked over a short fixed time. In broadcast mode a small Python program
 * stands in for the helper and leaves a log that shows how it was called. Further tests call the
 * NML scan, the port check, the helper search and the ending of stale helper processes directly.
 */
#include "soravel/listeners/traktor.h"

#include "metadata/json.h"
#include "printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#endif

using namespace soravel;
using namespace std::chrono_literals;

namespace {

// An upper limit, not a delay: the waits return as soon as their condition holds, so a large value
// costs time only when a test fails.
constexpr int BOUND_MS = 10000;
// Long enough for many 20 ms polls: a track that was going to be reported wrongly would be by then.
constexpr int QUIET_MS = 300;

// The macro must expand to a string literal, because it is joined with "/real/" at compile time.
QString real_data(const QString& relative)
{
    return QStringLiteral(SORAVEL_TEST_DATA_DIR "/real/") + relative;
}

// A file that cannot be opened gives empty bytes. Tests that read real data therefore assert that
// the result is not empty before they use it.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Replaces the file in one step, as the DJ software's writers are expected to; the half-written
// cases are written on purpose elsewhere.
void write_file(const QString& path, const QByteArray& data)
{
    // The data goes to a temporary file that commit() renames over the target, so a listener
    // polling in between sees either the old content or the new, not a part of it.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // A failed assertion here records the failure and leaves this function only; the calling test
    // carries on.
    ASSERT_TRUE(file.commit());
}

// For conditions that no signal announces, such as a port becoming busy. It keeps the event loop
// turning while it polls, so queued signals are still delivered meanwhile.
bool eventually(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(BOUND_MS);
    while (!condition()) {
        // Tested after the condition, so the condition is evaluated at least once and a late
        // success still counts.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// Each wait() returns after a single emission, hence the loop. Signals that arrived before the
// call count too, so it does not matter whether they came early.
bool wait_for_count(QSignalSpy& spy, int count, int bound_ms = BOUND_MS)
{
    const QDeadlineTimer deadline(bound_ms);
    while (spy.count() < count && !deadline.hasExpired())
        spy.wait(int(std::max<qint64>(1, deadline.remainingTime())));
    // More signals than asked for are also accepted. Tests that need an exact number compare
    // count() themselves afterwards.
    return spy.count() >= count;
}

// The index must already exist, so callers wait for the count first.
RawTrack track_at(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).value<RawTrack>();
}

// Takes the title first, although the text files under test read "artist - title"; swapping the
// two arguments is an easy mistake. The third field stays empty, as the listener is expected to
// leave it.
RawTrack raw(const char* title, const char* artist)
{
    return RawTrack{QString::fromUtf8(title), QString::fromUtf8(artist), QString()};
}

QString message_at(const QSignalSpy& spy, int index)
{
    return spy.at(index).at(0).toString();
}

// A port nothing listens on right now.
quint16 free_port()
{
    // Listening on port 0 makes the system choose. The probe is closed when the function returns,
    // which frees the number for the helper. 0 is returned on failure, and it is not a usable
    // broadcast port.
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

#ifndef Q_OS_WIN
bool process_gone(qint64 pid)
{
    // Signal 0 is not delivered; the call only reports whether the process exists. A child that
    // has ended but has not been waited for still exists, so true also means that it was reaped.
    return ::kill(pid_t(pid), 0) != 0;
}
#endif

// ------------------------------------------------------------------------------------------------
// Test double of the broadcast helper. It honours -p, -o and -f, writes its arguments and pid to a
// log file, listens on 127.0.0.1:PORT and, for each connection carrying "ARTIST\tTITLE\tNOISE\n",
// first writes NOISE bytes to its error output, then the track through the template to the output
// file; a connection without data (a port probe) is ignored. When the port is taken it ends at once
// with "Address already in use" on its error output.
constexpr char FAKE_HELPER[] = R"(#!@PYTHON@
import errno, json, os, socket, sys
args = sys.argv[1:]
opts = dict(zip(args[0::2], args[1::2]))
log = '@LOG@'
with open(log + '.part', 'w') as f:
    json.dump({'argv': args, 'pid': os.getpid()}, f)
os.replace(log + '.part', log)
port, out = int(opts['-p']), opts['-o']
template = opts.get('-f', '{{artist}} - {{title}}')
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    server.bind(('127.0.0.1', port))
except OSError as e:
    reason = 'Address already in use' if e.errno == errno.EADDRINUSE else str(e)
    sys.stderr.write('traktor_nowplaying: cannot listen on 127.0.0.1:%d: %s\n' % (port, reason))
    sys.exit(2)
server.listen(8)
while True:
    conn, _ = server.accept()
    data = b''
    while not data.endswith(b'\n'):
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    conn.close()
    if not data.strip():
        continue  # a port probe
    artist, title, noise = data.decode('utf-8').rstrip('\n').split('\t')
    sys.stderr.write('x' * int(noise))
    sys.stderr.flush()
    text = template.replace('{{artist}}', artist).replace('{{title}}', title)
    with open(out + '.part', 'w', encoding='utf-8') as f:
        f.write(text + '\n')
    os.replace(out + '.part', out)
)";

// Gives each test its own folder, a configuration and options. Tests change those members first
// and call make_listener() afterwards, so the listener starts out with complete settings.
class TraktorListenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("tmp")));
        // A folder of its own for the listener's temporary files, so anything found there later
        // was left behind by the listener and not by the test.
        m_options.temp_dir = path(QStringLiteral("tmp"));
        // Polling this fast keeps the tests short: the quiet time of 300 ms covers about fifteen
        // polls.
        m_options.poll_interval = 20ms;
        // Points at a file that does not exist. Without the fake helper a broadcast start
        // therefore fails, and no helper installed on the machine is run by accident.
        m_options.helper_path = path(QStringLiteral("missing/traktor_nowplaying"));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    std::unique_ptr<TraktorListener> make_listener()
    {
        // A new listener has reported nothing yet, so tests that loop over cases create one for
        // each case.
        return std::make_unique<TraktorListener>(m_config, m_options);
    }

    QStringList temp_files() const
    {
        // Hidden files are included, so a leftover with a leading dot would be noticed as well.
        return QDir(m_options.temp_dir)
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Installs the fake helper as the listener's helper; false when no Python is available.
    bool install_fake_helper()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            return false;
        // The script carries two marks, one for the interpreter in its first line and one for the
        // log path. Both are replaced before the file is written.
        QString script = QString::fromUtf8(FAKE_HELPER);
        script.replace(QStringLiteral("@PYTHON@"), python);
        script.replace(QStringLiteral("@LOG@"), helper_log());
        // Kept outside the listener's temporary folder, so the helper itself does not appear in
        // temp_files().
        const QString helper = path(QStringLiteral("app/traktor_nowplaying"));
        QDir(m_dir.path()).mkpath(QStringLiteral("app"));
        QFile file(helper);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(script.toUtf8());
        // Closed before it is ever started, since Linux refuses to execute a file that is still
        // open for writing.
        file.close();
        // The execute permission is needed because the listener starts the script directly and the
        // first line selects Python.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Changed only once the script is in place; on an earlier return the options still name
        // the missing helper.
        m_options.helper_path = helper;
        return true;
    }

    // The helper writes this log as its first step and renames it into place, so an existing log
    // means that the helper ran and that the content is complete.
    QString helper_log() const { return path(QStringLiteral("helper-log.json")); }

    metadata::Json read_helper_log() const
    {
        // A missing or unreadable log becomes an empty object, so callers look values up with a
        // default and do not have to test for the file.
        return metadata::parse_json(read_bytes(helper_log())).value_or(metadata::Json::object());
    }

    // Declared first and so destroyed last; the folder outlives the other members.
    QTemporaryDir m_dir;
    TraktorListenerConfig m_config;
    TraktorListenerOptions m_options;
};

void send_track(quint16 port, const QString& artist, const QString& title, int noise = 0)
{
    // Sends one line in the form the fake helper splits at its tabs, so neither name may contain a
    // tab or a line break.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(socket.waitForConnected(BOUND_MS));
    socket.write((artist + QLatin1Char('\t') + title + QLatin1Char('\t') + QString::number(noise) +
                  QLatin1Char('\n'))
                     .toUtf8());
    // Makes sure that the bytes have left the socket's buffer before it is closed.
    ASSERT_TRUE(socket.waitForBytesWritten(BOUND_MS));
    socket.disconnectFromHost();
    // The connection may already be down by now, and waiting for the disconnection of an
    // unconnected socket would fail.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(BOUND_MS);
}

// ------------------------------------------------------------------------------------------------
// Readiness and start-up failures

TEST_F(TraktorListenerTest, ReadyToStartAndMissingPath)
{
    struct Case {
        const char* mode;
        const char* file_path;
        bool ready;
    };
    // A path is required in the file and nml modes only. Just its presence counts: neither
    // "~/np.txt" nor "/x.nml" has to exist for the listener to be ready.
    const Case cases[] = {
        {"broadcast", "", true},    {"file", "", false},     {"nml", "", false},
        {"file", "~/np.txt", true}, {"nml", "/x.nml", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode + std::string(" '") + c.file_path + "'");
        m_config.mode = QString::fromUtf8(c.mode);
        m_config.file_path = QString::fromUtf8(c.file_path);
        const auto listener = make_listener();
        EXPECT_EQ(listener->is_ready_to_start(), c.ready);
        // The ready cases end here without a start, since they would read real paths or open a
        // port.
        if (c.ready)
            continue;
        // A manual start still runs and says what is missing.
        QSignalSpy errors(listener.get(), &BaseListener::error);
        listener->start();
        ASSERT_TRUE(wait_for_count(errors, 1));
        EXPECT_EQ(message_at(errors, 0), QStringLiteral("Traktor: no file path configured"));
        // The error does not end the run; the listener counts as running until stop() is called.
        EXPECT_TRUE(listener->is_running());
        listener->stop();
        // The missing path is reported once for the run, and stopping adds no further error.
        EXPECT_EQ(errors.count(), 1);
    }
}

TEST_F(TraktorListenerTest, ReadErrorsAreReportedOnEveryPoll)
{
    struct Case {
        const char* mode;
        QString prefix;
    };
    // The prefix tells the user which mode failed, so each mode has its own.
    const Case cases[] = {{"file", QStringLiteral("Traktor: ")},
                          {"nml", QStringLiteral("Traktor NML: ")}};
    // A folder where the file should be: it exists but cannot be read as a file.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("folder.txt")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_config.mode = QString::fromUtf8(c.mode);
        m_config.file_path = path(QStringLiteral("folder.txt"));
        const auto listener = make_listener();
        QSignalSpy errors(listener.get(), &BaseListener::error);
        listener->start();
        // Two signals show that the error is repeated by the next poll. The same text is expected
        // both times, which the last check of the loop compares.
        ASSERT_TRUE(wait_for_count(errors, 2));
        listener->stop();
        EXPECT_TRUE(message_at(errors, 0).startsWith(c.prefix))
            << message_at(errors, 0).toStdString();
        // Something has to follow the prefix, but its wording depends on the system and is not
        // fixed here.
        EXPECT_GT(message_at(errors, 0).size(), c.prefix.size());
        EXPECT_EQ(message_at(errors, 1), message_at(errors, 0));
    }
}

// ------------------------------------------------------------------------------------------------
// Text file mode
TEST_F(TraktorListenerTest, WhatIsNotAFileIsReportedOnceAndNeverBlocksTheListener)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
    };
    // Opening the FIFO for reading in the ordinary way would block until a writer came, and
    // reading the device to its end would never finish. Both have to be recognised before any such
    // read.
    const Case cases[] = {
        {"a FIFO no program writes to",
         [](const QString& file) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
         }},
        {"a link to an endless device",
         [](const QString& file) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), file)); }},
    };
    m_config.mode = QStringLiteral("file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("nowplaying.txt"));
        // From the second case on, the regular file written at the end of the previous case is
        // still there and would make the link fail.
        QFile::remove(file);
        c.make(file);
        m_config.file_path = file;
        const auto listener = make_listener();
        QSignalSpy tracks(listener.get(), &BaseListener::track_changed);
        QSignalSpy errors(listener.get(), &BaseListener::error);
        listener->start();
        ASSERT_TRUE(wait_for_count(errors, 1));
        EXPECT_TRUE(message_at(errors, 0).startsWith(QStringLiteral("Traktor: ")));
        // The reason has to name the kind of file, so the user can tell this from a permission
        // problem.
        EXPECT_TRUE(message_at(errors, 0).contains(QStringLiteral("not a regular file")))
            << message_at(errors, 0).toStdString();
        // Many polls later, still the one report.
        EXPECT_FALSE(errors.wait(QUIET_MS));
        // wait() has just timed out without a new signal; the count confirms that no second report
        // slipped in before it.
        EXPECT_EQ(errors.count(), 1);
        // The listener's thread was never stuck: the real file is picked up at once.
        ASSERT_TRUE(QFile::remove(file));
        // The special file has been removed just before, so this creates a regular file under the
        // same name. The same running listener has to pick it up without a restart.
        write_file(file, "Orquesta Ejemplo - Milonga de prueba\n");
        ASSERT_TRUE(wait_for_count(tracks, 1));
        EXPECT_EQ(track_at(tracks, 0), raw("Milonga de prueba", "Orquesta Ejemplo"));
        listener->stop();
        EXPECT_FALSE(listener->is_running());
        // The recovery itself must not produce an error either, so the total is still the single
        // report from the beginning.
        EXPECT_EQ(errors.count(), 1);
    }
}

TEST_F(TraktorListenerTest, FileModeReportsEachNewLineOnceAcrossRestarts)
{
    m_config.mode = QStringLiteral("file");
    const QString file = path(QStringLiteral("nowplaying.txt"));
    m_config.file_path = file;
    // One listener serves the whole test, because what it remembers between two runs is part of
    // what is checked.
    const auto listener = make_listener();
    QSignalSpy tracks(listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(listener.get(), &BaseListener::error);

    // The file appears only after the start.
    listener->start();
    // A file that does not exist yet is a normal state here: no track, and by the final count no
    // error.
    EXPECT_FALSE(tracks.wait(QUIET_MS));
    // Spaces, tabs and empty lines alone do not make a track.
    write_file(file, "   \n\t\n");
    EXPECT_FALSE(tracks.wait(QUIET_MS));

    write_file(file, "Orquesta Ejemplo - Milonga de prueba\n");
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(track_at(tracks, 0), raw("Milonga de prueba", "Orquesta Ejemplo"));

    // The file is new but its line is the same, so the comparison has to be made on the content
    // and not on the time of change.
    write_file(file, "Orquesta Ejemplo - Milonga de prueba\n");
    EXPECT_FALSE(tracks.wait(QUIET_MS));
    // Starts with a UTF-8 byte order mark, which must not end up in the title. Without " - " the
    // whole line is the title and the artist stays empty.
    write_file(file, "\xEF\xBB\xBFJust a title");
    ASSERT_TRUE(wait_for_count(tracks, 2));
    EXPECT_EQ(track_at(tracks, 1), raw("Just a title", ""));
    listener->stop();

    // The line already reported before the restart is not reported again.
    listener->start();
    EXPECT_FALSE(tracks.wait(QUIET_MS));
    // Split at the first separator only: "A - B - C" gives the artist "A" and the title "B - C".
    write_file(file, "A - B - C");
    ASSERT_TRUE(wait_for_count(tracks, 3));
    EXPECT_EQ(track_at(tracks, 2), raw("B - C", "A"));
    listener->stop();

    // Three different lines and two starts give exactly three reports, so neither the rewrite nor
    // the restart added one.
    EXPECT_EQ(tracks.count(), 3);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(TraktorListenerTest, Latin1AndWindows1252TextKeepsItsAccents)
{
    // Written by tools that do not write UTF-8: each must read as the DJ sees it, not as a
    // replacement mark (which no recording matches, so the track became a cortina).
    struct Case {
        const char* name;
        const char* mode;
        QByteArray content;
        RawTrack expected;
    };
    // Some literals are split after an escape such as \xED because a following letter like "a"
    // would be read as another hex digit. In the second case \x93 and \x94 are curly quotes in
    // Windows-1252 but control characters in Latin-1, so it tells the two encodings apart. The
    // third declares UTF-8 and breaks it, so the declaration alone cannot be relied on.
    const Case cases[] = {
        {"Latin-1 text file", "file",
         "Carlos Di Sarli - Bah\xED"
         "a Blanca\n",
         raw("Bahía Blanca", "Carlos Di Sarli")},
        {"Windows-1252 text file", "file",
         "Orquesta T\xEDpica - \x93"
         "Canci\xF3n\x94\r\n",
         raw("“Canción”", "Orquesta Típica")},
        {"history with Latin-1 under a UTF-8 declaration", "nml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
         "<NML VERSION=\"19\"><HISTORY><ENTRY TITLE=\"Canci\xF3n de cuna\" "
         "ARTIST=\"Jos\xE9 Basso\"></ENTRY></HISTORY></NML>\n",
         raw("Canción de cuna", "José Basso")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config.mode = QString::fromUtf8(c.mode);
        m_config.file_path = path(QStringLiteral("nowplaying-%1").arg(QString::fromUtf8(c.mode)));
        // Written before the start: content that is already there when the run begins is reported
        // as well.
        write_file(m_config.file_path, c.content);
        // The two text cases share one path, so each needs a listener without memory of the
        // previous line.
        const auto listener = make_listener();
        QSignalSpy tracks(listener.get(), &BaseListener::track_changed);
        listener->start();
        ASSERT_TRUE(wait_for_count(tracks, 1));
        listener->stop();
        EXPECT_EQ(track_at(tracks, 0), c.expected);
    }
}

// ------------------------------------------------------------------------------------------------
// NML history mode

TEST_F(TraktorListenerTest, NmlModeWaitsForTheFileToBeComplete)
{
    m_config.mode = QStringLiteral("nml");
    const QString file = path(QStringLiteral("history.nml"));
    m_config.file_path = file;
    const QByteArray history =
        read_bytes(real_data(QStringLiteral("traktor-history/history_2014y04m23d_08h45m58s.nml")));
    // Without this check a missing data file would make the first half of the test pass for the
    // wrong reason.
    ASSERT_FALSE(history.isEmpty());
    const auto listener = make_listener();
    QSignalSpy tracks(listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(listener.get(), &BaseListener::error);

    // Half a document is not well-formed XML. It has to be treated as a file still being written,
    // which means waiting quietly for the next poll.
    write_file(file, history.left(history.size() / 2));
    listener->start();
    EXPECT_FALSE(tracks.wait(QUIET_MS));

    write_file(file, history);
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(track_at(tracks, 0), raw("Night Drive (Original Mix)", "Tony Rohr"));
    listener->stop();
    // The incomplete state gave no error at any time; an error here would alarm the user during
    // each normal save.
    EXPECT_EQ(errors.count(), 0);
}

// A history with one tag of 200,000 attributes kept libxml2 busy for minutes, and a FIFO where
// the history should be blocked the run in its read for good: no stop, no next track. Both are
// now reported at once, the run still stops, and the next good file is still delivered.
TEST_F(TraktorListenerTest, NmlModeRefusesHostileFilesAndGoesOn)
{
    const QByteArray history =
        read_bytes(real_data(QStringLiteral("traktor-history/history_2014y04m23d_08h45m58s.nml")));
    ASSERT_FALSE(history.isEmpty());
    // Builds one tag of the form <X A0="" A1="" ... />, with distinct names, since a repeated
    // attribute name would already make the XML malformed and end the parse for another reason.
    QByteArray crowded = "<X";
    for (int i = 0; i < 200'000; ++i)
        crowded += " A" + QByteArray::number(i) + "=\"\"";
    crowded += "/>";
    QByteArray hostile = history;
    // Placed before the first entry, so the parser meets the crowded tag before it has found
    // anything to report.
    hostile.insert(hostile.indexOf("<ENTRY"), crowded);
    const QString fifo = path(QStringLiteral("fifo.nml"));
    // No program opens the other end, so a plain open for reading would wait without limit.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    struct Case {
        const char* name;
        QString file;
        // Besides holding the content, an empty value marks the FIFO case in the loop below.
        QByteArray bytes; // written first; none for the FIFO
        const char* reason;
    };
    const Case cases[] = {
        {"200,000 attributes", path(QStringLiteral("history.nml")), hostile,
         "more than 256 attributes"},
        {"a FIFO", fifo, {}, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_config.mode = QStringLiteral("nml");
        m_config.file_path = c.file;
        // The FIFO must not be written to here; it was created above and has to stay a FIFO for
        // the start.
        if (!c.bytes.isEmpty())
            write_file(c.file, c.bytes);
        const auto listener = make_listener();
        QSignalSpy tracks(listener.get(), &BaseListener::track_changed);
        QSignalSpy errors(listener.get(), &BaseListener::error);
        listener->start();
        ASSERT_TRUE(wait_for_count(errors, 1));
        EXPECT_TRUE(message_at(errors, 0).startsWith(QStringLiteral("Traktor NML: ")));
        // The two cases have different reasons, so the check also proves that each was refused by
        // its own rule.
        EXPECT_TRUE(message_at(errors, 0).contains(QString::fromUtf8(c.reason)))
            << message_at(errors, 0).toStdString();
        EXPECT_EQ(tracks.count(), 0);

        if (c.bytes.isEmpty()) {
            // The FIFO is taken away so that a regular file can take its name. The other case
            // needs no removal, because the good history replaces the old file in one step.
            QFile::remove(c.file);
        }
        write_file(c.file, history);
        // Delivered by the same run that reported the error, without a stop and start in between.
        ASSERT_TRUE(wait_for_count(tracks, 1));
        EXPECT_EQ(track_at(tracks, 0), raw("Night Drive (Original Mix)", "Tony Rohr"));
        listener->stop();
        EXPECT_FALSE(listener->is_running());
    }
}

TEST(LastNmlEntry, RefusesTagsBeyondTheBounds)
{
    // 300 attributes are enough to pass the limit of 256 and keep this direct test quick.
    QByteArray crowded = "<X";
    for (int i = 0; i < 300; ++i)
        crowded += " A" + QByteArray::number(i) + "=\"\"";
    crowded += "/>";
    const QByteArray good = "<NML><HISTORY><ENTRY TITLE=\"One\" ARTIST=\"A1\"/></HISTORY></NML>";
    QByteArray bad = good;
    bad.insert(bad.indexOf("<ENTRY"), crowded);
    // The single byte \xf3 makes the text invalid as UTF-8. The limit therefore has to hold as
    // well where the bytes are decoded in another way, and must not be lost on that path.
    QByteArray latin1 = bad;
    latin1.replace("One", "Canci\xf3n");

    struct Case {
        const char* name;
        QByteArray xml;
        bool entry;
        bool refused;
    };
    // The refusal is set only for a document beyond the bounds. The last case keeps 30 bytes,
    // which end inside the first title after "On"; it has no entry but also no refusal, since it
    // may simply be unfinished.
    const Case cases[] = {
        {"within the bounds", good, true, false},
        {"300 attributes", bad, false, true},
        {"300 attributes, not UTF-8", latin1, false, true},
        {"cut short", good.left(30), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NmlScanResult result = scan_nml_history(c.xml);
        EXPECT_EQ(result.entry.has_value(), c.entry);
        EXPECT_EQ(!result.refusal.isEmpty(), c.refused) << result.refusal.toStdString();
        // The shorter function has to agree with the scan on whether there is an entry; it just
        // does not say why there is none.
        EXPECT_EQ(last_nml_entry(c.xml).has_value(), c.entry);
    }
    // A run that is stopped ends a long parse with no entry.
    QByteArray many = "<NML><HISTORY>";
    // 5000 entries make the parse long enough for the callback to be asked before the end is
    // reached.
    for (int i = 0; i < 5000; ++i)
        many += "<ENTRY TITLE=\"T" + QByteArray::number(i) + "\" ARTIST=\"A\"/>";
    many += "</HISTORY></NML>";
    // The callback answers whether to go on. True lets the same document finish with an entry, so
    // the empty result of the next check comes from stopping and not from the document.
    EXPECT_TRUE(scan_nml_history(many, [] { return true; }).entry.has_value());
    EXPECT_FALSE(scan_nml_history(many, [] { return false; }).entry.has_value());
}

TEST(LastNmlEntry, RealFiles)
{
    struct Case {
        const char* file;
        const char* title;
        const char* artist;
    };
    // Collection files have no history playlist: their last collection entry counts.
    const Case cases[] = {
        {"traktor-history/history_2014y04m23d_08h45m58s.nml", "Night Drive (Original Mix)",
         "Tony Rohr"},
        {"traktor-history/history_2014y12m07d_23h20m39s.nml",
         "You Got Me (Album Version (Explicit)) [Explicit]", "Erykah Badu"},
        {"traktor-history/history_2024y08m08d_20h26m54s_traktorpro4_reformatted.nml",
         "African Technology", "Hagan, Mxshi Mo"},
        {"traktor-collection/albouy_playlist_traktorpro4_v20_reformatted.nml",
         "Creepin' Around The Bend", "Reflex Blue"},
        {"traktor-collection/dhakimzadeh_test1_v15.nml", "Misdemeanour [A Skillz Remix]",
         "Cbs, The"},
        {"traktor-collection/djdataconverter_collection_v19_reformatted.nml",
         "Need U (100%) (Skreamix)", "Duke Dumont ft. A*M*E"},
        {"traktor-collection/polamjag_demo_v18.nml",
         "\xE3\x82\x82\xE3\x81\x97\xE3\x82\x82\xE6\x98\x9F\xE5\xB1\x91\xE3\x81\x8C\xE6\xB3\xA3"
         "\xE3\x81\x84\xE3\x81\x9F\xE3\x81\xA8\xE3\x81\x97\xE3\x81\xA6",
         "Calla Soiled"},
        {"traktor-collection/polamjag_osx_v16.nml", "Magic Night", "Dj Shimamura"},
        {"traktor-collection/polamjag_win_in_folder_v18.nml", "Maths (Botnek Remix)", "Deadmau5"},
        {"traktor-collection/polamjag_win_v18.nml", "Crank (Charlie Darker Remix)",
         "Seek N Destroy, Kayzo"},
        {"traktor-collection/whatsnowplaying_traktor3_collection.nml", "Dreaming", "Blondie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray xml = read_bytes(real_data(QString::fromUtf8(c.file)));
        // An empty file would give no entry and a misleading failure further down, so missing data
        // is reported here.
        ASSERT_FALSE(xml.isEmpty());
        const auto entry = last_nml_entry(xml);
        // Asserted because the next line dereferences the entry.
        ASSERT_TRUE(entry.has_value());
        // The table lists the title before the artist, while ArtistTitle takes the artist first,
        // so the order is turned round here.
        EXPECT_EQ(*entry, (ArtistTitle{QString::fromUtf8(c.artist), QString::fromUtf8(c.title)}));
    }
}

TEST(LastNmlEntry, HalfWrittenRealFilesGiveNothing)
{
    const char* files[] = {
        "traktor-history/history_2014y04m23d_08h45m58s.nml",
        "traktor-history/history_2014y12m07d_23h20m39s.nml",
        "traktor-history/history_2024y08m08d_20h26m54s_traktorpro4_reformatted.nml",
        "traktor-collection/whatsnowplaying_traktor3_collection.nml",
    };
    for (const char* name : files) {
        const QByteArray xml = read_bytes(real_data(QString::fromUtf8(name)));
        ASSERT_FALSE(xml.isEmpty()) << name;
        // Cut inside the collection, inside the history playlist, and in the closing tag.
        const qsizetype end = xml.lastIndexOf("</NML>");
        // The cuts lie at a quarter, half and nine tenths of the file and in the closing tag. The
        // last one has all its entries complete, so only a check for the end of the document can
        // reject it.
        for (const qsizetype cut : {xml.size() / 4, xml.size() / 2, xml.size() * 9 / 10, end + 4}) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            EXPECT_FALSE(last_nml_entry(xml.left(cut)).has_value());
        }
    }
}

// Spells out which entry is taken: the last one below HISTORY, otherwise the one named by the last
// key of the HISTORY playlist, otherwise the last direct child of COLLECTION. A document that is
// not one well-formed whole gives none.
TEST(LastNmlEntry, WhichEntryCounts)
{
    struct Case {
        const char* name;
        const char* xml;
        std::optional<ArtistTitle> expected;
    };
    // Takes the artist first, in the order of ArtistTitle, unlike the attributes in the documents
    // below, which mostly name the title first.
    const auto at = [](const char* artist, const char* title) {
        return std::optional<ArtistTitle>(
            ArtistTitle{QString::fromUtf8(artist), QString::fromUtf8(title)});
    };
    // A playlist key is the entry's VOLUME, DIR and FILE joined: "HD", "/:m/:" and "1.mp3" give
    // "HD/:m/:1.mp3". A WEBADDRESS serves as the key for a streamed track. In the playlist case
    // the last key is that of "First", so it wins although "Second" stands last in the collection.
    // A key that is not in the collection falls back to the last collection entry. A blank child
    // element does not override the attribute, and an entry without names still counts, with both
    // texts empty.
    const Case cases[] = {
        {"last of three below HISTORY",
         R"(<NML><HISTORY><ENTRY TITLE="One" ARTIST="A1"/><ENTRY TITLE="Two" ARTIST="A2"/>
            <X><ENTRY TITLE="Three" ARTIST="A3"></ENTRY></X></HISTORY>
            <COLLECTION><ENTRY TITLE="Coll" ARTIST="C"/></COLLECTION></NML>)",
         at("A3", "Three")},
        {"empty child element falls back to the attribute",
         R"(<NML><HISTORY><ENTRY TITLE="Attr title" ARTIST="Attr artist"><TITLE> </TITLE>
            <ARTIST>Child artist</ARTIST></ENTRY></HISTORY></NML>)",
         at("Child artist", "Attr title")},
        {"collection only: last direct child",
         R"(<NML><COLLECTION ENTRIES="2"><ENTRY TITLE="A" ARTIST="a"/>
            <ENTRY TITLE="B" ARTIST="b"><SUB><ENTRY TITLE="nested"/></SUB></ENTRY>
            </COLLECTION></NML>)",
         at("b", "B")},
        {"history playlist order wins over collection order",
         R"(<NML><COLLECTION>
            <ENTRY TITLE="First" ARTIST="x"><LOCATION DIR="/:m/:" FILE="1.mp3" VOLUME="HD"/></ENTRY>
            <ENTRY TITLE="Second" ARTIST="y"><LOCATION WEBADDRESS="beatport://tracks/2"/></ENTRY>
            </COLLECTION><PLAYLISTS><NODE TYPE="FOLDER" NAME="$ROOT"><SUBNODES>
            <NODE TYPE="PLAYLIST" NAME="HISTORY"><PLAYLIST TYPE="PROTOCOL">
            <ENTRY><PRIMARYKEY TYPE="TRACK" KEY="beatport://tracks/2"/></ENTRY>
            <ENTRY><PRIMARYKEY TYPE="TRACK" KEY="HD/:m/:1.mp3"/></ENTRY>
            </PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>)",
         at("x", "First")},
        {"another playlist does not count",
         R"(<NML><COLLECTION>
            <ENTRY TITLE="First" ARTIST="x"><LOCATION DIR="/:m/:" FILE="1.mp3" VOLUME="HD"/></ENTRY>
            <ENTRY TITLE="Second" ARTIST="y"><LOCATION DIR="/:m/:" FILE="2.mp3" VOLUME="HD"/></ENTRY>
            </COLLECTION><PLAYLISTS><NODE TYPE="PLAYLIST" NAME="Favourites"><PLAYLIST>
            <ENTRY><PRIMARYKEY TYPE="TRACK" KEY="HD/:m/:1.mp3"/></ENTRY>
            </PLAYLIST></NODE></PLAYLISTS></NML>)",
         at("y", "Second")},
        {"history key missing from the collection",
         R"(<NML><COLLECTION><ENTRY TITLE="Only" ARTIST="z"/></COLLECTION>
            <PLAYLISTS><NODE TYPE="PLAYLIST" NAME="HISTORY"><PLAYLIST>
            <ENTRY><PRIMARYKEY TYPE="TRACK" KEY="HD/:gone.mp3"/></ENTRY>
            </PLAYLIST></NODE></PLAYLISTS></NML>)",
         at("z", "Only")},
        {"entry without title or artist still counts",
         R"(<NML><COLLECTION><ENTRY TITLE="A" ARTIST="a"/><ENTRY/></COLLECTION></NML>)",
         at("", "")},
        {"entities",
         R"(<NML><COLLECTION><ENTRY TITLE="Rock &amp; Roll &quot;1&quot;" ARTIST="D&#233;j&#x00E0;"/></COLLECTION></NML>)",
         at("D\xC3\xA9j\xC3\xA0", "Rock & Roll \"1\"")},
        {"no entries", R"(<NML><COLLECTION ENTRIES="0"></COLLECTION><PLAYLISTS/></NML>)",
         std::nullopt},
        {"collection entry not directly below COLLECTION",
         R"(<NML><COLLECTION><GROUP><ENTRY TITLE="deep"/></GROUP></COLLECTION></NML>)",
         std::nullopt},
        {"not well-formed", R"(<NML><COLLECTION><ENTRY TITLE="A"></COLLECTION></NML>)",
         std::nullopt},
        {"two roots", R"(<NML/><NML><COLLECTION><ENTRY TITLE="A"/></COLLECTION></NML>)",
         std::nullopt},
        {"not XML", "Orquesta Ejemplo - Tango", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An expected value of nullopt compares equal only to a result without an entry, so one
        // check serves both kinds of case.
        EXPECT_EQ(last_nml_entry(QByteArray(c.xml)), c.expected);
    }
}

TEST(LastNmlEntry, LoadsNoExternalEntityOrDtd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    // A recognisable text: if it turns up in a title, the parser has opened the file.
    write_file(secret, "TOP-SECRET");
    const QString dtd = dir.filePath(QStringLiteral("defaults.dtd"));
    // Declares a default title for entries that have none, so loading this file would be visible
    // in the result.
    write_file(dtd, "<!ATTLIST ENTRY TITLE CDATA \"from the DTD\">");
    const QByteArray secret_url = QUrl::fromLocalFile(secret).toEncoded();
    const QByteArray dtd_url = QUrl::fromLocalFile(dtd).toEncoded();

    // The entity is declared inside the document but its content lies in the other file, so
    // resolving it needs a file access.
    const QByteArray with_entity =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE NML [<!ENTITY secret SYSTEM \"" + secret_url +
        "\">]>\n<NML><COLLECTION><ENTRY ARTIST=\"a\"><TITLE>&secret;</"
        "TITLE></ENTRY></COLLECTION></NML>";
    const auto entity_entry = last_nml_entry(with_entity);
    // Both outcomes are accepted, no entry at all or an entry without the file's text; what
    // matters is that the content is not read in.
    if (entity_entry) {
        EXPECT_FALSE(entity_entry->title.contains(QStringLiteral("TOP-SECRET")));
    }

    const QByteArray with_dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE NML SYSTEM \"" + dtd_url +
                                "\">\n<NML><COLLECTION><ENTRY ARTIST=\"a\"/></COLLECTION></NML>";
    const auto dtd_entry = last_nml_entry(with_dtd);
    // Here an entry is required: a reference to an outside DTD must not make the document
    // unusable, it is just not followed.
    ASSERT_TRUE(dtd_entry.has_value());
    // An empty title shows that the default "from the DTD" was not applied.
    EXPECT_EQ(dtd_entry->title, QString());
}

// ------------------------------------------------------------------------------------------------
// Broadcast mode

TEST_F(TraktorListenerTest, BroadcastRunsTheHelperAndPollsItsOutput)
{
    if (!install_fake_helper())
        GTEST_SKIP() << "python3 is needed for the helper test double";
    // The number is free at this moment and is handed to the helper through the configuration.
    const quint16 port = free_port();
    ASSERT_NE(port, 0);
    m_config.mode = QStringLiteral("broadcast");
    m_config.broadcast_port = port;
    const auto listener = make_listener();
    QSignalSpy tracks(listener.get(), &BaseListener::track_changed);
    QSignalSpy errors(listener.get(), &BaseListener::error);

    listener->start();
    // The fake helper writes its log before it binds the port, so once the port is busy the log is
    // complete and can be read.
    ASSERT_TRUE(eventually([&] { return is_port_in_use(port); }));
    const metadata::Json log = read_helper_log();
    const metadata::Json argv = log.value("argv", metadata::Json::array());
    // Three options with one value each. The fake helper pairs its arguments by position, so an
    // extra or missing one would shift all that follow.
    ASSERT_EQ(argv.size(), 6u);
    const auto arg = [&](std::size_t i) { return metadata::json_text(argv.at(i)); };
    EXPECT_EQ(arg(0), QStringLiteral("-p"));
    EXPECT_EQ(arg(1), QString::number(port));
    EXPECT_EQ(arg(2), QStringLiteral("-o"));
    const QFileInfo output(arg(3));
    // The output file has to lie in the configured folder, because the check for leftovers looks
    // only there.
    EXPECT_EQ(output.absolutePath(), QFileInfo(m_options.temp_dir).absoluteFilePath());
    EXPECT_EQ(output.suffix(), QStringLiteral("txt"));
    EXPECT_EQ(arg(4), QStringLiteral("-f"));
    // The template decides the line format that the listener later splits into artist and title,
    // so the two have to stay in step.
    EXPECT_EQ(arg(5), QStringLiteral("{{artist}} - {{title}}"));

    send_track(port, QStringLiteral("Orquesta Ejemplo"), QStringLiteral("Tango de prueba"));
    ASSERT_TRUE(wait_for_count(tracks, 1));
    EXPECT_EQ(track_at(tracks, 0), raw("Tango de prueba", "Orquesta Ejemplo"));

    // Read before the second start, which writes a new log. A missing pid becomes 0, and signal 0
    // to process 0 succeeds for the test's own group, so the check below would then fail and not
    // pass unnoticed.
    const qint64 first_pid = metadata::json_integer(log.value("pid", metadata::Json())).value_or(0);
    listener->stop();
    // Checked directly after stop() without waiting: the helper has to have ended and released the
    // port by the time stop() returns.
    EXPECT_FALSE(is_port_in_use(port));
    EXPECT_EQ(temp_files(), QStringList());
#ifndef Q_OS_WIN
    EXPECT_TRUE(process_gone(first_pid));
#endif

    // A new run has a new, empty output file; the track reported before is not reported again.
    listener->start();
    ASSERT_TRUE(eventually([&] { return is_port_in_use(port); }));
    // The repeated track has to stay silent even though the output file is new, so the memory
    // belongs to the listener and not to the file.
    send_track(port, QStringLiteral("Orquesta Ejemplo"), QStringLiteral("Tango de prueba"));
    EXPECT_FALSE(tracks.wait(QUIET_MS));
    // A different track gets through, which shows that the silence before was not caused by a
    // helper that had failed.
    send_track(port, QStringLiteral("Orquesta Ejemplo"), QStringLiteral("Vals de prueba"));
    ASSERT_TRUE(wait_for_count(tracks, 2));
    EXPECT_EQ(track_at(tracks, 1), raw("Vals de prueba", "Orquesta Ejemplo"));
    listener->stop();

    EXPECT_EQ(tracks.count(), 2);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(temp_files(), QStringList());
}

TEST_F(TraktorListenerTest, BroadcastHelperErrorOutputNeverStallsIt)
{
    if (!install_fake_helper())
        GTEST_SKIP() << "python3 is needed for the helper test double";
    const quint16 port = free_port();
    m_config.mode = QStringLiteral("broadcast");
    m_config.broadcast_port = port;
    const auto listener = make_listener();
    QSignalSpy tracks(listener.get(), &BaseListener::track_changed);

    listener->start();
    ASSERT_TRUE(eventually([&] { return is_port_in_use(port); }));
    // Each command makes the helper write more than a pipe holds before it writes the track.
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        // The helper writes these 200000 bytes to its error output before the track. If the
        // listener did not keep reading them, the helper would block in that write and the track
        // would not appear.
        send_track(port, QStringLiteral("Orquesta"), QStringLiteral("Tango %1").arg(i), 200000);
        // The count rises by one in each round, so a stall is noticed in the round in which it
        // happens.
        ASSERT_TRUE(wait_for_count(tracks, i));
        EXPECT_EQ(track_at(tracks, i - 1).title, QStringLiteral("Tango %1").arg(i));
    }
    listener->stop();
}

TEST_F(TraktorListenerTest, BroadcastPortTakenReportsTheHelpersReason)
{
    if (!install_fake_helper())
        GTEST_SKIP() << "python3 is needed for the helper test double";
    // Keeps the port occupied until the end of the test, so the helper's attempt to bind it fails
    // however long the start takes.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    ASSERT_TRUE(is_port_in_use(holder.serverPort()));
    m_config.mode = QStringLiteral("broadcast");
    m_config.broadcast_port = holder.serverPort();
    // Ends as soon as the helper does; the long bound only keeps a slow machine from failing
    // (a loaded CI machine took over five seconds to start the python stand-in).
    m_options.startup_grace = 30000ms;
    const auto listener = make_listener();
    QSignalSpy errors(listener.get(), &BaseListener::error);

    listener->start();
    // The bound lies above the startup grace of 30 seconds, so the listener has time to finish its
    // own check first.
    ASSERT_TRUE(wait_for_count(errors, 1, 40000));
    const QString message = message_at(errors, 0);
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Traktor broadcast: traktor_nowplaying exited immediately. ")))
        << message.toStdString();
    // This text comes from the helper's error output, so the listener has to pass the helper's own
    // words on and not just its exit code.
    EXPECT_TRUE(message.contains(QStringLiteral("Address already in use")))
        << message.toStdString();
    // A failed start leaves the listener running in name, as with a missing path, until stop() is
    // called.
    EXPECT_TRUE(listener->is_running());
    listener->stop();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(temp_files(), QStringList());
}

TEST_F(TraktorListenerTest, BroadcastWithoutHelperNamesTheSystemsReason)
{
    // The fixture's default helper path names a file that does not exist, so the process cannot be
    // started at all.
    m_config.mode = QStringLiteral("broadcast");
    m_config.broadcast_port = free_port();
    const auto listener = make_listener();
    QSignalSpy errors(listener.get(), &BaseListener::error);

    listener->start();
    ASSERT_TRUE(wait_for_count(errors, 1));
    listener->stop();
    const QString prefix =
        QStringLiteral("Traktor broadcast: could not start traktor_nowplaying: ");
    EXPECT_TRUE(message_at(errors, 0).startsWith(prefix)) << message_at(errors, 0).toStdString();
    // The reason after the prefix is the system's own and differs between platforms, so only its
    // presence is checked.
    EXPECT_GT(message_at(errors, 0).size(), prefix.size());
    EXPECT_EQ(temp_files(), QStringList());
}

TEST_F(TraktorListenerTest, BroadcastPortOutOfRangeIsRefusedBeforeAnyHelperRuns)
{
    // The helper is installed on purpose: without it, the missing log below would prove nothing.
    if (!install_fake_helper())
        GTEST_SKIP() << "python3 is needed for the helper test double";
    m_config.mode = QStringLiteral("broadcast");
    // 70000 would wrap to port 4464 as a 16-bit number; 0 would let the system pick any port.
    for (const int port : {0, -1, 65536, 70000}) {
        SCOPED_TRACE(port);
        m_config.broadcast_port = port;
        const auto listener = make_listener();
        QSignalSpy errors(listener.get(), &BaseListener::error);
        listener->start();
        ASSERT_TRUE(wait_for_count(errors, 1));
        // Stopped before the log is looked for, so no start can still be under way at that point.
        listener->stop();
        EXPECT_EQ(message_at(errors, 0),
                  QStringLiteral("Traktor broadcast: the broadcast port must be a number from 1 "
                                 "to 65535, not %1. Change it in the listener settings.")
                      .arg(port));
        // Writing the log is the helper's first step, so its absence shows that the helper did not
        // run even briefly.
        EXPECT_FALSE(QFileInfo::exists(helper_log()));
        EXPECT_EQ(temp_files(), QStringList());
    }
}

#ifndef Q_OS_WIN
TEST_F(TraktorListenerTest, HelperIsNeverTakenFromPath)
{
    // A program named like the helper, first on PATH: running it would run whatever was planted.
    const QString planted_dir = path(QStringLiteral("planted"));
    ASSERT_TRUE(QDir().mkpath(planted_dir));
    const QString marker = path(QStringLiteral("planted-helper-ran"));
    const QString planted = planted_dir + QStringLiteral("/traktor_nowplaying");
    {
        QFile script(planted);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Leaves the marker and then keeps running like a real helper, so the listener would not
        // notice a difference by itself.
        script.write("#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\nexec sleep 30\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray old_path = qgetenv("PATH");
    // Put in front, so a search along PATH would find this program before any other of that name.
    qputenv("PATH", QFile::encodeName(planted_dir) + ':' + old_path);
    // Restores the variable on each way out, including a failed assertion, because the environment
    // is shared by the whole test program.
    const auto restore_path = qScopeGuard([&] { qputenv("PATH", old_path); });

    EXPECT_NE(default_traktor_nowplaying_path(), planted);
    // An empty path makes the listener determine the location itself, which is the behaviour under
    // test.
    m_options.helper_path.clear(); // the listener looks for the helper itself
    m_config.mode = QStringLiteral("broadcast");
    m_config.broadcast_port = free_port();
    const auto listener = make_listener();
    QSignalSpy errors(listener.get(), &BaseListener::error);
    listener->start();
    // This test program has no helper beside it, so the start fails, unless it ran the planted
    // one.
    EXPECT_TRUE(eventually([&] { return errors.count() > 0 || QFileInfo::exists(marker); }));
    // Stopped before the marker is checked, so a process that was just starting cannot create it
    // unnoticed afterwards.
    listener->stop();
    EXPECT_FALSE(QFileInfo::exists(marker));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(message_at(errors, 0).startsWith(
        QStringLiteral("Traktor broadcast: could not start traktor_nowplaying: ")))
        << message_at(errors, 0).toStdString();
}
#endif

// An installed application keeps the helper in its own program folder, a build tree beside the
// executable; either must be found from the executable's folder alone, whatever the prefix.
TEST(TraktorHelperLocation, BesideTheApplicationOrInTheInstallFolder)
{
    struct Case {
        const char* name;
        bool beside;
        bool installed;
        const char* expected; // "beside" or "installed"
    };
    // Where both copies exist, the one beside the executable wins. Where neither does, the result
    // still names the place beside it, so a later start error can show a meaningful path.
    const Case cases[] = {
        {"build tree", true, false, "beside"},
        {"installed", false, true, "installed"},
        {"both: the copy beside wins", true, true, "beside"},
        {"neither: names where it was expected", false, false, "beside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString bin = root.filePath(QStringLiteral("prefix/bin"));
        const QString beside = bin + QLatin1Char('/') + traktor_nowplaying_file_name();
        // The path is cleaned because it is compared as text: "a/../b" and "b" would name the same
        // folder and still differ.
        const QString installed =
            QDir::cleanPath(bin + QLatin1Char('/') + traktor_nowplaying_install_subdir() +
                            QLatin1Char('/') + traktor_nowplaying_file_name());
        ASSERT_TRUE(QDir().mkpath(bin));
        // Both folders exist in each case, so the choice can depend only on whether the file is
        // there.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
        for (const auto& [wanted, file] : {std::pair{c.beside, beside}, {c.installed, installed}}) {
            if (!wanted)
                continue;
            QFile helper(file);
            // Opening for writing creates an empty file without execute permission. That is enough
            // for the search, which looks for the file and does not test whether it can run.
            ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        }
        const QString expected = QString::fromLatin1(c.expected) == u"beside" ? beside : installed;
        EXPECT_EQ(find_traktor_nowplaying(bin), expected);
    }
}

TEST_F(TraktorListenerTest, BroadcastStoppedDuringStartupLeavesNothingBehind)
{
    if (!install_fake_helper())
        GTEST_SKIP() << "python3 is needed for the helper test double";
    const quint16 port = free_port();
    m_config.mode = QStringLiteral("broadcast");
    m_config.broadcast_port = port;
    const auto listener = make_listener();
    QSignalSpy errors(listener.get(), &BaseListener::error);

    listener->start();
    // Called straight after start(), so the run may be stopped at any point of its start-up; the
    // checks below have to hold for each of them.
    listener->stop();
    EXPECT_EQ(temp_files(), QStringList());
    EXPECT_FALSE(is_port_in_use(port));
    // Lets signals that are still queued arrive, so an error raised during the early stop would be
    // counted below.
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 0);
}

// ------------------------------------------------------------------------------------------------
// Port check and stale helpers

TEST(TraktorPort, InUseOnlyWhileSomethingListens)
{
    QTcpServer server;
    // A real listening socket on a number chosen by the system, so the test does not depend on a
    // fixed port being free.
    ASSERT_TRUE(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = server.serverPort();
    EXPECT_TRUE(is_port_in_use(port));
    server.close();
    // Closing has to show at once; a check that remembered its last answer would fail here.
    EXPECT_FALSE(is_port_in_use(port));
}

TEST(TraktorTasklist, ParsesTaskRowsOnly)
{
    // Two proper rows, one of them with spaces around it, and three lines that must be skipped:
    // the notice, a pid that is not a number ("12a") and a row without a second field. The pids
    // come back in the order of the lines.
    const QString output =
        QStringLiteral("\r\n\"traktor_nowplaying.exe\",\"4120\",\"Console\",\"1\",\"5,432 K\"\r\n"
                       "  \"traktor_nowplaying.exe\",\"77\",\"Services\",\"0\",\"1,024 K\"  \r\n"
                       "INFO: No tasks are running which match the specified criteria.\r\n"
                       "\"broken\",\"12a\",\"Console\"\r\n"
                       "\"single field\"\r\n");
    EXPECT_EQ(parse_tasklist_csv(output), (QList<qint64>{4120, 77}));
    EXPECT_EQ(parse_tasklist_csv(QStringLiteral(
                  "INFO: No tasks are running which match the specified criteria.\r\n")),
              QList<qint64>());
}

#ifdef Q_OS_LINUX
// Copies a system program to `target` so that a process runs with that executable path.
bool install_copy(const QString& program, const QString& target)
{
    // Creates the folder first, since the copy does not.
    QDir().mkpath(QFileInfo(target).absolutePath());
    // The copy does not replace an existing file, so each target can be installed once per test
    // folder.
    if (!QFile::copy(program, target))
        return false;
    return QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Starts real processes from copied programs and keeps track of them, so that they are ended
// whatever the outcome of the test.
class StaleHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Only the path is set here. A test that needs a helper copies a program to it, and the
        // last test relies on nothing being there.
        m_helper = m_dir.filePath(QStringLiteral("app/traktor_nowplaying"));
    }
    void TearDown() override
    {
        // Also runs after a failed assertion, so no sleeping process outlives its test. A process
        // that has already ended is just deleted.
        for (QProcess* process : m_processes) {
            process->kill();
            process->waitForFinished(BOUND_MS);
            delete process;
        }
    }
    QProcess* launch(const QString& program, const QStringList& arguments)
    {
        auto* process = new QProcess;
        // Registered before it is started, so it is cleaned up even if the start fails.
        m_processes.append(process);
        process->start(program, arguments);
        // A function that returns a value cannot use the asserting form, so a failed start is
        // recorded and the caller goes on.
        EXPECT_TRUE(process->waitForStarted(BOUND_MS)) << program.toStdString();
        return process;
    }

    QTemporaryDir m_dir;
    QString m_helper;
    QList<QProcess*> m_processes;
};

TEST_F(StaleHelper, OnlyTheHelperExecutableIsFoundAndEnded)
{
    ASSERT_TRUE(install_copy(QStringLiteral("/bin/sleep"), m_helper));
    const QString same_name_elsewhere = m_dir.filePath(QStringLiteral("other/traktor_nowplaying"));
    ASSERT_TRUE(install_copy(QStringLiteral("/bin/sleep"), same_name_elsewhere));

    // Processes a substring match on command lines would take for the helper.
    QProcess* namesake = launch(same_name_elsewhere, {QStringLiteral("60")});
    // The argument after the command becomes the shell's $0. The helper's path is thus on the
    // command line, although the executable is the shell.
    QProcess* mentions = launch(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("sleep 60"), m_helper});
    EXPECT_EQ(find_traktor_nowplaying_pids(m_helper), QList<qint64>());
    // Ending finds nothing either, so both functions go by the same rule and not by the file name
    // or the arguments.
    EXPECT_EQ(kill_traktor_nowplaying(m_helper, 200ms).pids, QList<qint64>());

    QProcess* helper = launch(m_helper, {QStringLiteral("60")});
    // Now one process runs from the exact path, and only its pid may be reported although three
    // candidates are running.
    EXPECT_EQ(find_traktor_nowplaying_pids(m_helper), QList<qint64>{helper->processId()});
    const KillResult result = kill_traktor_nowplaying(m_helper);
    EXPECT_TRUE(result.all_ended);
    EXPECT_EQ(result.pids, QList<qint64>{helper->processId()});
    // Confirms from the parent's side that the process has ended, independently of what the result
    // claims.
    EXPECT_TRUE(helper->waitForFinished(BOUND_MS));

    // The other two are still alive, so the search was narrow while ending as well, not only while
    // finding.
    EXPECT_EQ(namesake->state(), QProcess::Running);
    EXPECT_EQ(mentions->state(), QProcess::Running);
}

TEST_F(StaleHelper, OneThatIgnoresTerminationIsKilled)
{
    // Bash is used because the process has to ignore a signal; it still counts as the helper,
    // since the executable path decides.
    ASSERT_TRUE(install_copy(QStringLiteral("/bin/bash"), m_helper));
    // The loop waits with the built-in read and starts no program of its own, so the single
    // process is all there is to end. "ready" is printed after the trap has been set.
    QProcess* helper = launch(
        m_helper, {QStringLiteral("-c"),
                   QStringLiteral("trap '' TERM; echo ready; while :; do read -t 1 line; done")});
    // Without this wait the termination signal could arrive before the trap is in place, and the
    // process would end without needing the kill.
    ASSERT_TRUE(helper->waitForReadyRead(BOUND_MS));

    // The process ignores the polite request, so the 100 ms pass in full and the forced kill has
    // to follow.
    const KillResult result = kill_traktor_nowplaying(m_helper, 100ms);
    EXPECT_TRUE(result.all_ended);
    EXPECT_EQ(result.pids, QList<qint64>{helper->processId()});
    ASSERT_TRUE(helper->waitForFinished(BOUND_MS));
    // Qt reports CrashExit for a process ended by a signal, which shows that it did not leave by
    // itself.
    EXPECT_EQ(helper->exitStatus(), QProcess::CrashExit);
}

TEST_F(StaleHelper, NoneRunning)
{
    // The file does not even exist at this path. That counts as success with an empty list, so
    // callers need not look for a helper before asking for its end.
    const KillResult result = kill_traktor_nowplaying(m_helper);
    EXPECT_TRUE(result.all_ended);
    EXPECT_EQ(result.pids, QList<qint64>());
}
#endif

} // namespace
