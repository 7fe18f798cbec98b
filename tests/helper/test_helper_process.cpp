// The built helper program run as the listener runs it, with a test source client on the loopback
// interface.

#include "helper/source_server.h"

#include "connection_flood.h"
#include "ogg_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

namespace fx = ogg_fixtures;

namespace {

const QString HELPER = QStringLiteral(TRAKTOR_NOWPLAYING_PATH);
const QString FORMAT = QStringLiteral("{{artist}} - {{title}}");
const QByteArray SOURCE_HEAD =
    "SOURCE /traktor HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
    "Content-Type: application/ogg\r\nice-name: Milonga\r\n\r\n";

quint16 free_port()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

class HelperProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        output = dir.filePath(QStringLiteral("nowplaying.txt"));
        port = free_port();
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        if (helper.state() != QProcess::NotRunning) {
            helper.kill();
            helper.waitForFinished(3000);
        }
    }

    void start_helper(const QByteArray& source_password = {})
    {
        if (!source_password.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TRAKTOR_NOWPLAYING_SOURCE_PASSWORD"),
                               QString::fromUtf8(source_password));
            helper.setProcessEnvironment(environment);
        }
        helper.start(HELPER, {QStringLiteral("-p"), QString::number(port), QStringLiteral("-o"),
                              output, QStringLiteral("-f"), FORMAT});
        ASSERT_TRUE(helper.waitForStarted(5000)) << helper.errorString().toStdString();
    }

    // A source client connected to the helper, once the helper is listening.
    std::unique_ptr<QTcpSocket> connect_source(const QByteArray& head = SOURCE_HEAD)
    {
        std::unique_ptr<QTcpSocket> socket;
        const bool connected = wait_until([&] {
            socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
            return socket->waitForConnected(200);
        });
        EXPECT_TRUE(connected) << "helper not listening; stderr: "
                               << helper.readAllStandardError().toStdString();
        if (!connected)
            return nullptr;
        socket->write(head);
        EXPECT_TRUE(socket->waitForReadyRead(5000));
        EXPECT_TRUE(socket->readAll().startsWith("HTTP/1.0 200 OK\r\n"));
        return socket;
    }

    QString output_content() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool wait_for_output(const QString& line)
    {
        return wait_until([&] { return output_content() == line + u'\n'; });
    }

    QTemporaryDir dir;
    QString output;
    quint16 port = 0;
    QProcess helper;
};

// Writes the bytes in pieces of 1 to 1,400 bytes, each pushed out on its own.
void write_in_pieces(QTcpSocket& socket, const QByteArray& bytes, quint32 seed)
{
    QRandomGenerator random(seed);
    for (qsizetype pos = 0; pos < bytes.size();) {
        const qsizetype size = std::min<qsizetype>(random.bounded(1, 1401), bytes.size() - pos);
        socket.write(bytes.mid(pos, size));
        socket.waitForBytesWritten(1000);
        pos += size;
    }
}

} // namespace

TEST_F(HelperProcessTest, ShowsEachTrackOfTheBroadcastInTurnAndEndsCleanlyOnTerminate)
{
    start_helper();
    auto source = connect_source();
    ASSERT_TRUE(source);

    write_in_pieces(*source, fx::vorbis_track(1, {"ENCODER=Traktor Pro 3"}), 1);
    write_in_pieces(*source, fx::vorbis_track(2, "Carlos Di Sarli", "Bahía Blanca"), 2);
    EXPECT_TRUE(wait_for_output(QStringLiteral("Carlos Di Sarli - Bahía Blanca")))
        << output_content().toStdString();

    write_in_pieces(*source, fx::vorbis_track(3, "Carlos Di Sarli", "Milonguero viejo"), 3);
    EXPECT_TRUE(wait_for_output(QStringLiteral("Carlos Di Sarli - Milonguero viejo")))
        << output_content().toStdString();

    write_in_pieces(*source, fx::vorbis_track(4, {"TITLE=Cortina"}), 4);
    EXPECT_TRUE(wait_for_output(QStringLiteral("Cortina"))) << output_content().toStdString();

#ifdef Q_OS_UNIX
    helper.terminate(); // SIGTERM
    ASSERT_TRUE(helper.waitForFinished(3000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
#endif
}

TEST_F(HelperProcessTest, EndsAtOnceWhenThePortIsTaken)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    port = holder.serverPort();
    start_helper();
    ASSERT_TRUE(helper.waitForFinished(2000)) << "helper still running on a busy port";
    EXPECT_NE(helper.exitCode(), 0);
    const QString error = QString::fromLocal8Bit(helper.readAllStandardError());
    EXPECT_TRUE(error.contains(QStringLiteral("Address already in use"))) << error.toStdString();
}

TEST_F(HelperProcessTest, KeepsRunningThroughBadInputAndReconnections)
{
    start_helper();
    const QByteArray huge_comment =
        fx::vorbis_track(20, {"ARTIST=Osvaldo Pugliese", "TITLE=La yumba",
                              "METADATA_BLOCK_PICTURE=" + QByteArray(10 << 20, 'p')});
    QByteArray wrong_crc = fx::vorbis_track(21, "Lost", "Track");
    wrong_crc[wrong_crc.indexOf("ARTIST=Lost")] = 'a';
    const QByteArray cut = fx::vorbis_track(22, "Cut", "Short");

    {
        auto source = connect_source();
        ASSERT_TRUE(source);
        source->write(QByteArray(100000, '\xff'));
        source->write(cut.first(cut.size() / 2));
        source->write(wrong_crc);
        source->write(huge_comment);
        ASSERT_TRUE(source->waitForBytesWritten(5000));
        EXPECT_TRUE(wait_for_output(QStringLiteral("Osvaldo Pugliese - La yumba")))
            << output_content().toStdString();
        source->abort();
    }
    {
        // Not a source client at all.
        QTcpSocket stranger;
        stranger.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        ASSERT_TRUE(stranger.waitForConnected(2000));
        stranger.write("\x01\x02\x03 garbage\r\n\r\n");
        stranger.waitForBytesWritten(1000);
        EXPECT_TRUE(stranger.waitForDisconnected(5000));
    }
    {
        auto source = connect_source();
        ASSERT_TRUE(source);
        source->write(fx::vorbis_track(23, {"ARTIST=Fran\xe7ois", "TITLE=Apr\xe8s \xff"}));
        EXPECT_TRUE(wait_for_output(QStringLiteral("François - Après ÿ")))
            << output_content().toStdString();
    }
    EXPECT_EQ(helper.state(), QProcess::Running);
}

TEST_F(HelperProcessTest, ChecksItsCommandLine)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int exit_code;
        QString output_contains;
    };
    const QString missing = dir.filePath(QStringLiteral("missing/nowplaying.txt"));
    const Case cases[] = {
        {"help", {QStringLiteral("--help")}, 0, QStringLiteral("--port")},
        {"no output file",
         {QStringLiteral("-p"), QStringLiteral("8000")},
         2,
         QStringLiteral("-o OUTPUT_FILE")},
        {"port not a number",
         {QStringLiteral("-p"), QStringLiteral("http"), QStringLiteral("-o"), output},
         2,
         QStringLiteral("port")},
        {"port out of range",
         {QStringLiteral("-p"), QStringLiteral("70000"), QStringLiteral("-o"), output},
         2,
         QStringLiteral("port")},
        {"unknown option",
         {QStringLiteral("--bind"), QStringLiteral("0.0.0.0"), QStringLiteral("-o"), output},
         2,
         QStringLiteral("bind")},
        {"output folder missing",
         {QStringLiteral("-p"), QString::number(port), QStringLiteral("-o"), missing},
         1,
         QStringLiteral("does not exist")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        process.start(HELPER, c.arguments);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.exit_code);
        const QString text = QString::fromLocal8Bit(process.readAllStandardOutput() +
                                                    process.readAllStandardError());
        EXPECT_TRUE(text.contains(c.output_contains)) << text.toStdString();
    }
    EXPECT_FALSE(QFile::exists(output));
}

// libshout's own client program (Debian package libshout-tools), streaming to the helper as DJ
// software built on that library does; the password reaches the helper through its environment.
TEST_F(HelperProcessTest, TakesTheBroadcastOfARealSourceClient)
{
    const QString shout = QStandardPaths::findExecutable(QStringLiteral("shout"));
    if (shout.isEmpty())
        GTEST_SKIP() << "the source client \"shout\" (libshout-tools) is not installed";
    start_helper("s3cret pass");
    ASSERT_TRUE(wait_until([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return probe.waitForConnected(200);
    })) << helper.readAllStandardError().toStdString();

    const auto stream = [&](const QString& password, const QByteArray& body) {
        QProcess client;
        client.start(shout, {QStringLiteral("-H"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("-P"), QString::number(port), QStringLiteral("--mount"),
                             QStringLiteral("/traktor"), QStringLiteral("--user"),
                             QStringLiteral("source"), QStringLiteral("--pass"), password});
        EXPECT_TRUE(client.waitForStarted(5000));
        client.write(body);
        client.closeWriteChannel();
        EXPECT_TRUE(client.waitForFinished(10000));
        return std::pair{client.exitCode(), QString::fromLocal8Bit(client.readAllStandardError())};
    };

    const auto [refused_code, refused_error] =
        stream(QStringLiteral("hackme"), fx::vorbis_track(1, "Wrong", "Password"));
    EXPECT_NE(refused_code, 0) << refused_error.toStdString();
    const auto [code, error] = stream(QStringLiteral("s3cret pass"),
                                      fx::vorbis_track(2, "Juan D'Arienzo", "Pensalo bien"));
    EXPECT_EQ(code, 0) << error.toStdString();
    EXPECT_TRUE(wait_for_output(QStringLiteral("Juan D'Arienzo - Pensalo bien")))
        << output_content().toStdString();
}

// A source whose chunked body breaks is disconnected with the reason on the error output, where
// the listener keeps the helper's last words, and the next connection is served.
TEST_F(HelperProcessTest, DropsASourceWhoseChunkedBodyBreaksAndSaysWhy)
{
    start_helper();
    const QByteArray track = fx::vorbis_track(1, "Rodolfo Biagi", "Indiferencia");
    {
        std::unique_ptr<QTcpSocket> source =
            connect_source("PUT /traktor HTTP/1.1\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
                           "Transfer-Encoding: chunked\r\nContent-Type: audio/ogg\r\n\r\n");
        ASSERT_TRUE(source);
        source->write(QByteArray::number(track.size(), 16) + "\r\n" + track + "\r\n");
        EXPECT_TRUE(wait_for_output(QStringLiteral("Rodolfo Biagi - Indiferencia")));
        source->write("-1f\r\n" + QByteArray(31, 'a') + "\r\n");
        EXPECT_TRUE(source->waitForDisconnected(5000));
    }
    QByteArray error_output;
    EXPECT_TRUE(wait_until([&] {
        error_output += helper.readAllStandardError();
        return error_output.contains(
            "traktor_nowplaying: source dropped: chunk size is not a hexadecimal number: \"-1f\"");
    })) << error_output.constData();

    auto next = connect_source();
    ASSERT_TRUE(next);
    next->write(fx::vorbis_track(2, "Rodolfo Biagi", "Humillación"));
    EXPECT_TRUE(wait_for_output(QStringLiteral("Rodolfo Biagi - Humillación")))
        << output_content().toStdString();
}

// Hundreds of connections that never finish a request, opened before the DJ software connects and
// while it sends its request head in pieces: it is still served and its titles reach the file.
TEST_F(HelperProcessTest, ServesTheSourceThroughAFloodOfUnfinishedRequests)
{
    constexpr int KEPT = soravel::helper::SourceServer::MAX_WAITING_CONNECTIONS;
    start_helper();
    ASSERT_TRUE(wait_until([&] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return probe.waitForConnected(200);
    })) << helper.readAllStandardError().toStdString();
    ConnectionFlood flood(port);
    ASSERT_TRUE(flood.open(200, KEPT)) << flood.open_count() << " still open";

    QTcpSocket source;
    source.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    ASSERT_TRUE(source.waitForConnected(2000));
    const QList<QByteArray> pieces{
        "SOURCE /traktor HTTP/1.0\r\n",
        "Authorization: Basic c291cmNlOmhhY2ttZQ==\r\n",
        "Content-Type: application/ogg\r\n",
        "ice-name: Milonga\r\n\r\n",
    };
    for (const QByteArray& piece : pieces) {
        source.write(piece);
        ASSERT_TRUE(source.waitForBytesWritten(1000));
        ASSERT_TRUE(flood.open(KEPT / 2, KEPT)) << flood.open_count() << " still open";
    }
    // The answer may have come in while the others were being opened.
    QByteArray answer;
    EXPECT_TRUE(wait_until([&] {
        answer += source.readAll();
        return answer.contains("\r\n\r\n");
    })) << source.state() << ' ' << answer.constData();
    EXPECT_TRUE(answer.startsWith("HTTP/1.0 200 OK\r\n"));
    source.write(fx::vorbis_track(1, "Carlos Di Sarli", "Don Juan"));
    EXPECT_TRUE(wait_for_output(QStringLiteral("Carlos Di Sarli - Don Juan")))
        << output_content().toStdString();
}
