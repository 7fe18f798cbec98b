#pragma once

#include "helper/track_info.h"

#include <QString>

#include <optional>

namespace soravel::helper {

// Renders the output template: "{{artist}}" and "{{title}}" (blanks inside the braces allowed) are
// replaced by the track's fields. When a field is empty, the text that joins it to the other
// field goes with it, so "{{artist}} - {{title}}" of a track known only by its title gives the
// bare title rather than " - TITLE", which a reader would take for part of the title.
QString render_template(const QString& format, const TrackInfo& track);

// Keeps the output file holding the current track: each new track replaces the file whole and
// atomically, so a reader polling it never sees a half-written line.
class OutputWriter {
public:
    enum class Result { Written, Unchanged, Failed };

    OutputWriter(QString path, QString format);

    // Writes the rendered track, followed by a line break, unless it is the track last written.
    Result write(const TrackInfo& track);

    QString error_string() const { return m_error; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    QString m_format;
    std::optional<TrackInfo> m_last;
    QString m_error;
};

} // namespace soravel::helper
