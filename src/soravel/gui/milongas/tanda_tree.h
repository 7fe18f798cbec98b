#pragma once

#include "soravel/gui/milongas/column_filters.h"
#include "soravel/session/database.h"

#include <QTreeWidget>

#include <optional>

namespace soravel {
struct Config;
}

namespace soravel::gui {

// The editable two-level view of one session: tandas with their tracks, and the tracks that belong
// to no tanda interleaved by time. Every change it writes to the session file is followed by
// `changed`.
class TandaTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TandaTree(Config& config, QWidget* parent = nullptr);
    ~TandaTree() override;

    // No handle or no session id shows an empty tree.
    void load_session(std::optional<SessionDb> handle, std::optional<qint64> session_id,
                      bool is_recording);
    void refresh(bool preserve_view = true);
    void note_live_tanda(std::optional<qint64> tanda_id);
    void apply_filter(const ColumnPatterns& patterns);

    void add_empty_tanda(const QString& genre);
    void remove_selected_tandas();
    void cancel_import();

Q_SIGNALS:
    void changed();
    void import_started(int total);
    void import_progress(int done, int total);
    void import_complete(int imported, int skipped);
    void import_failed(const QString& message);

private:
    Config& m_config;
    std::optional<SessionDb> m_db;
    std::optional<qint64> m_session_id;
    bool m_recording = false;
    std::optional<qint64> m_live_tanda;
    ColumnPatterns m_patterns;
};

} // namespace soravel::gui
