/*
 * Turns a track into one line of text and replaces a file with it, unless the track equals the
 * last one written. The template is cut into literal and field tokens, empty fields are marked
 * together with a neighbouring joiner, and what remains is concatenated.
 */
#include "helper/output_writer.h"

#include "metadata/atomic_file.h"

#include <QRegularExpression>

#include <vector>

namespace soravel::helper {

QString render_template(const QString& format, const TrackInfo& track)
{
    // Matching is case-sensitive, and other names in braces, such as {{album}}, stay in the output
    // as literal text.
    static const QRegularExpression PLACEHOLDER(QStringLiteral(R"(\{\{\s*(artist|title)\s*\}\})"));
    struct Token {
        bool is_field;
        QString text;
        bool dropped = false;
    };
    std::vector<Token> tokens;
    qsizetype pos = 0;
    for (auto it = PLACEHOLDER.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > pos)
            tokens.push_back({false, format.mid(pos, match.capturedStart() - pos)});
        const bool artist = match.capturedView(1) == QLatin1String("artist");
        tokens.push_back({true, artist ? track.artist : track.title});
        pos = match.capturedEnd();
    }
    if (pos < format.size())
        tokens.push_back({false, format.mid(pos)});

    const std::size_t n = tokens.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!tokens[i].is_field || !tokens[i].text.isEmpty())
            continue;
        // Marking rather than erasing keeps the indexes steady for later fields: with both fields
        // of "{{artist}} - {{title}}" empty, all three tokens go and the result is empty.
        tokens[i].dropped = true;
        // The joining text is the literal between this field and a neighbouring field; a prefix
        // or suffix of the whole template stays.
        if (i + 2 < n && !tokens[i + 1].is_field && tokens[i + 2].is_field)
            tokens[i + 1].dropped = true;
        else if (i >= 2 && !tokens[i - 1].is_field && tokens[i - 2].is_field)
            tokens[i - 1].dropped = true;
    }
    QString out;
    for (const Token& token : tokens) {
        if (!token.dropped)
            out += token.text;
    }
    return out;
}

OutputWriter::OutputWriter(QString path, QString format)
    : m_path(std::move(path)), m_format(std::move(format))
{
}

OutputWriter::Result OutputWriter::write(const TrackInfo& track)
{
    // m_last holds nothing until a write succeeds, so the first track always goes to the file.
    if (m_last == track)
        return Result::Unchanged;
    // A failed write leaves the previous line in place for the reader, never an empty file.
    m_error = write_file_atomically(
        m_path, (render_template(m_format, track) + QLatin1Char('\n')).toUtf8());
    if (!m_error.isEmpty())
        return Result::Failed;
    // Remembered only after success, so passing a failed track again retries it.
    m_last = track;
    m_error.clear();
    return Result::Written;
}

} // namespace soravel::helper
