#pragma once

#include "soravel/config.h"
#include "soravel/listeners/base.h"

#include <QByteArray>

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

// Sets up the XML parser's global state once; call it on the GUI thread before any run parses.
void ensure_nml_parser();

// The run of the "nml" mode.
std::unique_ptr<ListenerWorker> make_traktor_history_worker(const TraktorListenerConfig& settings,
                                                            const TraktorListenerOptions& options);

} // namespace soravel
