#pragma once

#include "soravel/config.h"
#include "soravel/listeners/base.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// VirtualDJ's now-playing signals: the daily history playlist it appends every played track to,
// or its HTTP endpoint answering "ARTIST - TITLE".
namespace soravel {

// The last `#EXTVDJ:` entry of a VirtualDJ playlist.
struct VirtualDJEntry {
    QString title;     // the <title> element, else the audio file's name
    QString artist;    // the <artist> element; empty when absent
    QString file_path; // the path line that follows the entry; empty when there is none
    QString key;       // the whole entry line: the same key is the same entry

    friend bool operator==(const VirtualDJEntry&, const VirtualDJEntry&) = default;
};

// The last entry of a playlist's text, or none when no line begins with `#EXTVDJ:`. Any
// line-break convention; a leading byte-order mark is ignored. `#EXTVDJ:` lines are not XML (a
// raw "&" may appear), so the elements are taken as plain text between their tags.
std::optional<VirtualDJEntry> last_history_entry(const QString& text);

// A file-name title without its leading track number ("07 - Milonga" → "Milonga",
// "12) Vals" → "Vals"); a text that would be left empty is returned as it was.
QString strip_track_number(const QString& text);

// The text of a history file (see metadata::decode_dj_text: UTF-8, with what is not UTF-8 read
// as Windows-1252; a leading byte-order mark skipped). Throws Error when the file cannot be read.
QString read_history_text(const QString& path);

// VirtualDJ's History folder under the per-user application-data folder.
QString virtualdj_history_dir(const DjAppFolders& folders = DjAppFolders::system());

// The history playlist VirtualDJ keeps for `date`: "<dir>/YYYY-MM-DD.m3u".
QString history_file_for(const QString& dir, QDate date);

// An HTTP body as text: by the charset the Content-Type header declares when that decodes
// cleanly, else as metadata::decode_dj_text reads undeclared text (UTF-8, with what is not UTF-8
// read as Windows-1252), so that accents sent by a non-UTF-8 endpoint still read right.
QString decode_http_body(const QByteArray& body, const QByteArray& content_type);

// How long the listener waits for each thing; the defaults are the product's, tests shorten them.
struct VirtualDJTimings {
    std::chrono::milliseconds http_timeout{2000};   // one HTTP request, connection to last byte
    std::chrono::milliseconds http_poll{1000};      // pause between two HTTP requests
    std::chrono::milliseconds watch_wait{2000};     // longest wait for a file-system event
    std::chrono::milliseconds folder_recheck{1000}; // while the History folder does not exist
};

// The VirtualDJ listener ("virtualdj"). In file mode it watches the History folder and reports
// the last entry of today's playlist, with the audio file's path; in "http" mode it polls the
// configured endpoint. The mode and the URL are read at each start.
class VirtualDJListener : public BaseListener {
    Q_OBJECT
public:
    // Today's local date; the file mode asks it on every look, so it follows midnight.
    using Clock = std::function<QDate()>;

    explicit VirtualDJListener(const VirtualDJListenerConfig& settings, QObject* parent = nullptr);
    ~VirtualDJListener() override;

    // The History folder watched in file mode (virtualdj_history_dir() unless set).
    QString history_dir() const { return m_history_dir; }
    void set_history_dir(const QString& dir) { m_history_dir = dir; }

    // These apply from the next start.
    void set_clock(Clock clock);
    void set_timings(const VirtualDJTimings& timings) { m_timings = timings; }

protected:
    std::unique_ptr<ListenerWorker> create_worker() override;

private:
    const VirtualDJListenerConfig& m_settings;
    QString m_history_dir;
    Clock m_clock;
    VirtualDJTimings m_timings;
};

} // namespace soravel
