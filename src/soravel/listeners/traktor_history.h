#pragma once

#include "soravel/config.h"
#include "soravel/listeners/base.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <memory>
#include <optional>

// Traktor's history file (NML): which entry is the track playing, and the run of the listener's
// "nml" mode, which polls that file.
namespace soravel {

struct TraktorListenerOptions;

// The current track of an NML history text: the last ENTRY below a HISTORY element; else the entry
// of the collection that the last ENTRY of the history playlist (NODE NAME="HISTORY") points at;
// else the last ENTRY directly under COLLECTION. Title and artist come from a non-empty child
// element TITLE/ARTIST, else the attribute of that name. None when there is no such entry or the
// text is not well-formed XML (a file caught half-written). Bytes that are not UTF-8 under a UTF-8
// declaration are read as metadata::decode_dj_text reads them. Entities, DTDs and the network are
// never loaded.
std::optional<ArtistTitle> last_nml_entry(const QByteArray& xml);

// last_nml_entry with the reason when the text is refused rather than parsed (a tag with
// absurdly many attributes or size, an encoding that is not read); a text that is merely not
// well-formed is not refused. keep_going is asked every few thousand nodes: false ends the
// parse with no entry.
struct NmlScanResult {
    std::optional<ArtistTitle> entry;
    QString refusal;
};
NmlScanResult scan_nml_history(const QByteArray& xml, const std::function<bool()>& keep_going = {});

// Largest history file the "nml" mode reads. A night's history holds a few hundred entries
// (well under a megabyte); a file far larger is not a history and is not read every second.
inline constexpr qint64 MAX_NML_HISTORY_BYTES = 64LL * 1024 * 1024;

// Sets up the XML parser's global state once; call it on the GUI thread before any run parses.
void ensure_nml_parser();

// The run of the "nml" mode.
std::unique_ptr<ListenerWorker> make_traktor_history_worker(const TraktorListenerConfig& settings,
                                                            const TraktorListenerOptions& options);

} // namespace soravel
