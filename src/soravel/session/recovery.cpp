#include "soravel/session/recovery.h"

#include "soravel/session/database.h"
#include "soravel/session/naming.h"
#include "soravel/session/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>

#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>

namespace soravel {

namespace {

Q_LOGGING_CATEGORY(lcRecovery, "soravel.session.recovery")

std::optional<QString> latest_played(SessionDb& db, const char* where, qint64 id)
{
    SQLite::Statement st(db.database(),
                         std::string("SELECT MAX(played_at) FROM tracks WHERE ") + where);
    st.bind(1, static_cast<int64_t>(id));
    if (!st.executeStep() || st.getColumn(0).isNull())
        return std::nullopt;
    return QString::fromStdString(st.getColumn(0).getString());
}

struct Closed {
    std::optional<QDateTime> started_at;
    QString milonga_name;
    int tanda_count = 0;
};

// Does what the shutdown of the interrupted run did not get to: the open tanda is named and
// closed, and the session ends with its last row.
Closed close_interrupted(const QString& path)
{
    // Opened as a file from elsewhere, although an earlier run probably wrote it: the folder is
    // one that sync tools, copies and other programs also write into, and nothing in a file
    // proves which program made it. A genuine file passes the checks unharmed.
    SessionFactoryPtr factory = init_db(path, SessionOrigin::elsewhere);
    SessionDb db = factory->handle();
    Closed closed;
    db.write([&] {
        std::optional<Session> session = db.first_session();
        if (!session)
            return;
        for (Tanda& tanda : db.tandas(session->id)) {
            if (tanda.ended_at)
                continue;
            std::vector<NamingTrack> tracks;
            for (const Track& row : db.tanda_tracks(tanda.id))
                tracks.push_back(NamingTrack::from(row));
            if (!tracks.empty()) {
                if (!tanda.is_name_custom)
                    tanda.name = default_tanda_name(tanda.genre, tracks);
                if (!tanda.is_date_custom)
                    tanda.year = default_tanda_year(tracks);
            }
            tanda.ended_at = latest_played(db, "tanda_id = ?", tanda.id).value_or(tanda.started_at);
            db.update_tanda(tanda);
        }
        if (!session->ended_at) {
            session->ended_at =
                latest_played(db, "session_id = ?", session->id).value_or(session->started_at);
            db.update_session(*session);
        }
        closed.started_at = parse_timestamp(session->started_at);
        closed.milonga_name = session->milonga_name.value_or(QString());
        closed.tanda_count = db.tanda_count(session->id);
    });
    // Rows that lived only in the journal now belong to the file itself, so the file can travel
    // alone (a copy, a sync) without losing them.
    db.database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    factory->close();
    return closed;
}

} // namespace

std::unique_ptr<QLockFile> lock_session_file(const QString& path)
{
    auto lock = std::make_unique<QLockFile>(path + QLatin1String(".lock"));
    // Only a dead owner makes a lock stale, however long the evening has been running.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

QString final_session_path(const QString& path, const std::optional<QDateTime>& started_at,
                           const QString& milonga_name, int tanda_count)
{
    const QFileInfo info(path);
    const QString stem = final_session_stem(started_at, milonga_name, tanda_count);
    const QDir dir = info.dir();
    QString target = dir.filePath(stem + QLatin1String(".db"));
    for (int n = 2; QFileInfo::exists(target) && QFileInfo(target) != info; ++n)
        target = dir.filePath(stem + QStringLiteral(" (%1).db").arg(n));
    return QFileInfo(target) == info ? path : target;
}

std::vector<RecoveredSession> recover_interrupted_sessions(const QString& folder,
                                                           const QString& exclude)
{
    std::vector<RecoveredSession> out;
    const QDir dir(folder);
    if (!dir.exists())
        return out;
    const QString excluded = exclude.isEmpty() ? QString() : QFileInfo(exclude).absoluteFilePath();
    const QStringList names =
        dir.entryList({QStringLiteral("*.db")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        if (!is_default_session_name(info.completeBaseName()) ||
            info.absoluteFilePath() == excluded)
            continue;
        const std::unique_ptr<QLockFile> lock = lock_session_file(path);
        if (!lock) {
            qCInfo(lcRecovery, "Session file %s is in use by another running instance; left alone",
                   qUtf8Printable(path));
            continue;
        }
        // Read-only first: a file that is not a session is never written to.
        if (!read_session_summary(path))
            continue;
        try {
            const Closed closed = close_interrupted(path);
            RecoveredSession recovered{path, path, closed.tanda_count};
            const QString target = final_session_path(path, closed.started_at, closed.milonga_name,
                                                      closed.tanda_count);
            if (target != path && rename_session_file(path, target))
                recovered.to = target;
            if (recovered.to == path) {
                qCWarning(lcRecovery,
                          "Recovered the session file %s left by an interrupted run (%d tandas) "
                          "but could not rename it to %s",
                          qUtf8Printable(path), closed.tanda_count, qUtf8Printable(target));
            } else {
                qCInfo(lcRecovery,
                       "Recovered the session file %s left by an interrupted run (%d tandas); "
                       "renamed to %s",
                       qUtf8Printable(path), closed.tanda_count, qUtf8Printable(recovered.to));
            }
            out.push_back(recovered);
        } catch (const std::exception& e) {
            qCWarning(lcRecovery, "Cannot recover the session file %s: %s", qUtf8Printable(path),
                      e.what());
        }
    }
    return out;
}

} // namespace soravel
