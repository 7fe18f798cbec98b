#include "soravel/gui/milongas/tanda_tree.h"

#include "soravel/config.h"

namespace soravel::gui {

TandaTree::TandaTree(Config& config, QWidget* parent) : QTreeWidget(parent), m_config(config) {}

TandaTree::~TandaTree() = default;

void TandaTree::load_session(std::optional<SessionDb> handle, std::optional<qint64> session_id,
                             bool is_recording)
{
    m_db = std::move(handle);
    m_session_id = session_id;
    m_recording = is_recording;
    refresh(false);
}

void TandaTree::refresh(bool preserve_view)
{
    (void)preserve_view;
    clear();
}

void TandaTree::note_live_tanda(std::optional<qint64> tanda_id)
{
    m_live_tanda = tanda_id;
}

void TandaTree::apply_filter(const ColumnPatterns& patterns)
{
    m_patterns = patterns;
}

void TandaTree::add_empty_tanda(const QString&) {}

void TandaTree::remove_selected_tandas() {}

void TandaTree::cancel_import() {}

} // namespace soravel::gui
