/*
 * Polls a text file: each pass reads it whole, compares the trimmed text with the one last
 * remembered, and emits title and artist only when it differs.
 */
#include "soravel/listeners/traktor_text_file.h"

namespace soravel {

void TraktorTextFileWorker::run_mode()
{
    if (const std::optional<QString> path = watched_path())
        poll_text(*path);
}

void TraktorTextFileWorker::poll_text(const QString& path)
{
    qCInfo(lcTraktor).noquote() << QStringLiteral("Traktor: polling text file every %1s: %2")
                                       .arg(double(m_options.poll_interval.count()) / 1000.0)
                                       .arg(path);
    // What is in the file's place when it is not a file: reported once, not on every poll.
    QString reported_node;
    while (is_active()) {
        const FileRead read = read_whole_file(path);
        // Forgotten once a read no longer meets a non-file, so the same obstacle coming back is
        // reported again.
        if (!read.not_a_file)
            reported_node.clear();
        if (read.status == ReadStatus::Failed) {
            if (!read.not_a_file || read.error != reported_node)
                fail(translated(QStringLiteral("Traktor: {0}"), read.error));
            if (read.not_a_file)
                reported_node = read.error;
        } else if (read.status == ReadStatus::Ok) {
            const QString content = decode_text(read.data).trimmed();
            // Emptiness is tested first, so a file caught blank does not replace the remembered
            // text and make the same track count as new.
            if (!content.isEmpty() && remember_if_changed(content)) {
                const ArtistTitle track = split_artist_title(content);
                emit_track(track.title, track.artist);
            }
        }
        if (!pause())
            break;
    }
}

bool TraktorTextFileWorker::pause()
{
    wait(m_options.poll_interval);
    // True even after a stop: the loop's is_active() test ends the polling then.
    return true;
}

} // namespace soravel
