// The DJ's edits in the Tandas tree: committed cells, the context menu, the track dialog and new
// tandas made from the selection. Every write goes through the session editor and is followed by
// a rebuild and one `changed`.

#include "soravel/gui/milongas/cell_edit.h"
#include "soravel/gui/milongas/edit_track_dialog.h"
#include "soravel/gui/milongas/tanda_tree.h"
#include "soravel/gui/prompts.h"
#include "soravel/i18n.h"
#include "soravel/session/editor.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QMenu>

#include <algorithm>
#include <exception>

namespace soravel::gui {

namespace {

Q_LOGGING_CATEGORY(lcEditing, "soravel.gui.milongas.editing")

// What a menu entry does; kept in the action's data.
enum class MenuAction {
    NewTanda,
    Rename,
    DeleteTanda,
    MergePrevious,
    MergeNext,
    EditMetadata,
    RemoveTrack,
    ToggleCortina,
    MoveToTanda,
};

// Dynamic property with the id of the tanda an entry moves to. The entries of the "Move to Tanda"
// submenu share one MenuAction, so only this tells them apart; show_context_menu sets it and
// track_menu_action reads it.
const char* const TARGET_TANDA = "target_tanda";

QAction* add_action(QMenu& menu, const QString& text, MenuAction action)
{
    QAction* entry = menu.addAction(text);
    // Stored as a plain int, which action_of turns back into a MenuAction. An entry added without
    // this call would be treated as if nothing had been chosen.
    entry->setData(int(action));
    return entry;
}

std::optional<MenuAction> action_of(const QAction* action)
{
    // Null is what a menu closed without a choice returns. An entry without data gives no action
    // either.
    if (!action || !action->data().isValid())
        return std::nullopt;
    return MenuAction(action->data().toInt());
}

// The order has to match tanda_genres(): the position chosen from these translated labels is used
// as an index into that list.
QStringList tanda_genre_labels()
{
    return {soravel::tr(QStringLiteral("Tango")), soravel::tr(QStringLiteral("Vals")),
            soravel::tr(QStringLiteral("Milonga"))};
}

} // namespace

TandaTreeEditHooks default_edit_hooks()
{
    TandaTreeEditHooks hooks;
    hooks.run_menu = [](QMenu& menu, const QPoint& global) { return menu.exec(global); };
    hooks.ask_text = prompt_text;
    hooks.ask_choice = [](QWidget* parent, const QString& title, const QString& label,
                          const QStringList& items) -> std::optional<int> {
        bool ok = false;
        const QString chosen = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
        // The dialog returns text, so the position is searched for afterwards; of two equal labels
        // the first would be found. Cancelling gives an empty result rather than position 0.
        const int index = int(items.indexOf(chosen));
        if (!ok || index < 0)
            return std::nullopt;
        return index;
    };
    hooks.run_track_dialog = [](EditTrackDialog& dialog) {
        return dialog.exec() == QDialog::Accepted;
    };
    return hooks;
}

void TandaTree::set_edit_hooks(TandaTreeEditHooks hooks)
{
    const TandaTreeEditHooks defaults = default_edit_hooks();
    // A caller can replace a single hook and leave the others empty. After this each of the four
    // is set, which is why the code below calls them without testing.
    if (!hooks.run_menu)
        hooks.run_menu = defaults.run_menu;
    if (!hooks.ask_text)
        hooks.ask_text = defaults.ask_text;
    if (!hooks.ask_choice)
        hooks.ask_choice = defaults.ask_choice;
    if (!hooks.run_track_dialog)
        hooks.run_track_dialog = defaults.run_track_dialog;
    m_edit_hooks = std::move(hooks);
}

bool TandaTree::session_changed_since(quint64 generation) const
{
    // Asked after each menu, question or dialog, during which events go on being handled. If
    // another session was loaded meanwhile, the ids and rows read earlier belong to the old one
    // and must not be written; a load that is still waiting counts as well.
    return generation != m_load_generation || m_pending_load.has_value();
}

bool TandaTree::write(const std::function<void(SessionDb&)>& work)
{
    if (!m_db)
        return false;
    // The one place where exceptions from writing are turned into a log line and a message. False
    // does not prove that nothing was written: `work` may make several editor calls, and those
    // before the error may stand.
    try {
        work(*m_db);
        return true;
    } catch (const std::exception& e) {
        qCWarning(lcEditing) << "Edit failed:" << e.what();
        warn(soravel::tr(QStringLiteral("Edit Failed")), QString::fromUtf8(e.what()));
        return false;
    }
}

void TandaTree::finish_edit(bool wrote, std::optional<RowKey> scroll_to)
{
    // Done even after a failed write, so that the tree shows what the database holds. It also
    // comes before the scrolling, because the row to scroll to may exist only after the rebuild.
    refresh();
    if (!wrote)
        return;
    Q_EMIT changed();
    if (scroll_to) {
        if (QTreeWidgetItem* item = item_for(*scroll_to))
            scrollToItem(item);
    }
}

// ---- cells --------------------------------------------------------------------------------------

void TandaTree::edit_cell(const RowKey& key, int column, const QString& text)
{
    if (!m_db || !m_session_id)
        return;
    std::optional<Tanda> tanda;
    std::optional<Track> track;
    CellEdit edit;
    try {
        if (key.kind == RowKey::Kind::Tanda) {
            tanda = m_db->tanda(key.id);
            if (tanda)
                edit = tanda_cell_edit(column, text);
        } else {
            track = m_db->track(key.id);
            if (track)
                edit = track_cell_edit(*track, column, text);
        }
    } catch (const std::exception& e) {
        // The edit stays empty after a failed read, so the code below takes the path of a vanished
        // row: a rebuild and no write.
        qCWarning(lcEditing) << "Could not read the edited row:" << e.what();
    }
    if (edit.refusal)
        warn(edit.refusal->title, edit.refusal->text);
    if (!edit.writes()) {
        // Gone meanwhile, refused, or a column that is not typed into: the rebuild drops the text.
        refresh();
        return;
    }
    // Past the test above either `tanda` or `track` is set, because only a row that was read gets
    // a filled edit. The lambda needs no further check before it uses `track`.
    const bool wrote = write([&](SessionDb& db) {
        if (tanda) {
            // Clearing the name cell goes back to the tanda's default naming instead of storing an
            // empty name.
            if (edit.rename && edit.rename->isEmpty())
                reset_tanda_name(db, *tanda);
            else if (edit.rename)
                rename_tanda(db, *tanda, *edit.rename);
            if (edit.year)
                set_tanda_date(db, *tanda, *edit.year);
            return;
        }
        if (edit.fields)
            update_track_fields(db, *track, *edit.fields);
        if (edit.cortina)
            set_track_cortina(db, *track, *edit.cortina);
    });
    finish_edit(wrote);
}

// ---- context menu -------------------------------------------------------------------------------

void TandaTree::contextMenuEvent(QContextMenuEvent* event)
{
    show_context_menu(event->pos());
    event->accept();
}

std::optional<qint64> TandaTree::neighbour_tanda(qint64 tanda_id, int step) const
{
    // A tanda missing from the tree, or one that is not a top-level row, has no neighbour. With
    // the rows tanda 4, a loose track, tanda 7, asking from 7 with step -1 skips the track and
    // returns 4.
    const QTreeWidgetItem* own = item_for({RowKey::Kind::Tanda, tanda_id});
    if (!own || own->parent())
        return std::nullopt;
    // Tanda-less rows in between are passed over: they stay where they are.
    for (int i = indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(own)) + step;
         i >= 0 && i < topLevelItemCount(); i += step) {
        const std::optional<RowKey> key = key_of(topLevelItem(i));
        if (key && key->kind == RowKey::Kind::Tanda)
            return key->id;
    }
    return std::nullopt;
}

void TandaTree::show_context_menu(const QPoint& pos)
{
    if (!m_db || !m_session_id)
        return;
    // Taken before the menu opens, to be compared after it closes.
    const quint64 generation = m_load_generation;
    const std::optional<RowKey> key = key_of(itemAt(pos));

    QMenu menu(this);
    if (key && key->kind == RowKey::Kind::Tanda) {
        add_action(menu, soravel::tr(QStringLiteral("Rename…")), MenuAction::Rename);
        add_action(menu, soravel::tr(QStringLiteral("Delete Tanda")), MenuAction::DeleteTanda);
        menu.addSeparator();
        add_action(menu, soravel::tr(QStringLiteral("Merge with Previous")),
                   MenuAction::MergePrevious)
            ->setEnabled(neighbour_tanda(key->id, -1).has_value());
        add_action(menu, soravel::tr(QStringLiteral("Merge with Next")), MenuAction::MergeNext)
            ->setEnabled(neighbour_tanda(key->id, +1).has_value());
        menu.addSeparator();
    } else if (key) {
        std::optional<Track> track;
        std::vector<Tanda> tandas;
        try {
            track = m_db->track(key->id);
            tandas = m_db->tandas(*m_session_id);
        } catch (const std::exception& e) {
            qCWarning(lcEditing) << "Could not read the session:" << e.what();
        }
        // A track that is gone or could not be read gets no menu at all, not even the "New Tanda"
        // entry.
        if (!track)
            return;
        add_action(menu, soravel::tr(QStringLiteral("Edit Metadata…")), MenuAction::EditMetadata);
        add_action(menu, soravel::tr(QStringLiteral("Remove Track")), MenuAction::RemoveTrack);
        menu.addSeparator();
        add_action(menu,
                   track->is_cortina ? soravel::tr(QStringLiteral("Unmark as Cortina"))
                                     : soravel::tr(QStringLiteral("Mark as Cortina")),
                   MenuAction::ToggleCortina);
        QMenu* move = menu.addMenu(soravel::tr(QStringLiteral("Move to Tanda")));
        for (const Tanda& tanda : tandas) {
            // The track's own tanda is left out. A loose track has no tanda_id, and an empty
            // optional equals no id, so it is offered all of them.
            if (tanda.id == track->tanda_id)
                continue;
            QAction* entry =
                add_action(*move, QString::number(tanda.sequence) + u" — " + tanda.name,
                           MenuAction::MoveToTanda);
            entry->setProperty(TARGET_TANDA, tanda.id);
        }
        // Greyed out when there is no tanda to move to, for example in a session whose only tanda
        // is the track's own.
        move->setEnabled(!move->isEmpty());
        menu.addSeparator();
    }
    // Added whatever was clicked, and the only entry when the click hits no row.
    add_action(menu, soravel::tr(QStringLiteral("New Tanda")), MenuAction::NewTanda);

    QAction* chosen = nullptr;
    {
        // The rows the menu was built on stay until it closes.
        const RefreshHold hold = hold_refresh();
        chosen = m_edit_hooks.run_menu(menu, viewport()->mapToGlobal(pos));
    }
    const std::optional<MenuAction> action = action_of(chosen);
    if (!action || session_changed_since(generation))
        return;
    // Handled before the key is tested, since this action works without a row under the pointer;
    // it needs only the height of the click.
    if (*action == MenuAction::NewTanda) {
        new_tanda_from_selection(pos.y());
        return;
    }
    if (!key)
        return;
    try {
        if (key->kind == RowKey::Kind::Tanda) {
            // The row is read again after the menu has closed, as it may have changed or vanished
            // while the menu was open. A row that is gone ends the action without a message.
            if (const std::optional<Tanda> tanda = m_db->tanda(key->id))
                tanda_menu_action(chosen, *tanda);
        } else if (const std::optional<Track> track = m_db->track(key->id)) {
            track_menu_action(chosen, *track);
        }
    } catch (const std::exception& e) {
        // Reading the row again failed: as if it had vanished.
        qCWarning(lcEditing) << "Could not read the row of the menu:" << e.what();
    }
}

void TandaTree::tanda_menu_action(QAction* chosen, const Tanda& tanda)
{
    const quint64 generation = m_load_generation;
    // Dereferenced without a test: the caller has already made sure that the chosen entry carries
    // an action. The same holds in track_menu_action.
    switch (*action_of(chosen)) {
    case MenuAction::Rename: {
        std::optional<QString> typed;
        {
            // The inner block ends the hold as soon as the answer is there. If it lasted to the
            // end of the case, the rebuild in finish_edit would have to wait for it. The other
            // questions are scoped in the same way.
            const RefreshHold hold = hold_refresh();
            typed = m_edit_hooks.ask_text(this, soravel::tr(QStringLiteral("Rename Tanda")),
                                          soravel::tr(QStringLiteral("Name:")), tanda.name);
        }
        if (!typed || session_changed_since(generation))
            return;
        // Cancelling has already returned above, so an empty text here was confirmed on purpose.
        // Text of nothing but spaces is trimmed to empty and resets the name too.
        const QString name = typed->trimmed();
        finish_edit(write([&](SessionDb& db) {
            Tanda row = tanda;
            if (name.isEmpty())
                reset_tanda_name(db, row);
            else
                rename_tanda(db, row, name);
        }));
        return;
    }
    case MenuAction::DeleteTanda: {
        bool yes = false;
        {
            const RefreshHold hold = hold_refresh();
            yes = m_hooks.confirm(
                this, soravel::tr(QStringLiteral("Delete Tanda")),
                soravel::tr(QStringLiteral("Delete this tanda and all of its tracks?")));
        }
        if (!yes || session_changed_since(generation))
            return;
        finish_edit(write([&](SessionDb& db) { delete_tanda(db, tanda); }));
        return;
    }
    case MenuAction::MergePrevious:
        // The upper tanda survives either way.
        if (const std::optional<qint64> previous = neighbour_tanda(tanda.id, -1))
            merge(tanda.id, *previous);
        return;
    case MenuAction::MergeNext:
        if (const std::optional<qint64> next = neighbour_tanda(tanda.id, +1))
            merge(*next, tanda.id);
        return;
    default:
        return;
    }
}

void TandaTree::merge(qint64 source_id, qint64 target_id)
{
    const quint64 generation = m_load_generation;
    // An exception from these reads is not handled here; it travels up to show_context_menu, which
    // logs it and drops the action.
    std::optional<Tanda> source = m_db->tanda(source_id);
    std::optional<Tanda> target = m_db->tanda(target_id);
    if (!source || !target)
        return;
    bool yes = false;
    {
        // Rows moved one by one into another tanda cannot be told apart afterwards.
        const RefreshHold hold = hold_refresh();
        yes = m_hooks.confirm(
            this, soravel::tr(QStringLiteral("Merge Tandas")),
            fill(soravel::tr(QStringLiteral("Merge “{0}” into “{1}”? This cannot be undone.")),
                 {source->name, target->name}));
    }
    if (!yes || session_changed_since(generation))
        return;
    finish_edit(write([&](SessionDb& db) { merge_tandas(db, *source, *target); }));
}

void TandaTree::track_menu_action(QAction* chosen, const Track& track)
{
    const quint64 generation = m_load_generation;
    switch (*action_of(chosen)) {
    case MenuAction::EditMetadata:
        edit_track(track.id);
        return;
    case MenuAction::RemoveTrack: {
        bool yes = false;
        {
            const RefreshHold hold = hold_refresh();
            yes =
                m_hooks.confirm(this, soravel::tr(QStringLiteral("Remove Track")),
                                soravel::tr(QStringLiteral("Remove this track from the session?")));
        }
        if (!yes || session_changed_since(generation))
            return;
        finish_edit(write([&](SessionDb& db) { delete_track(db, track); }));
        return;
    }
    case MenuAction::ToggleCortina:
        finish_edit(write([&](SessionDb& db) {
            Track row = track;
            set_track_cortina(db, row, !track.is_cortina);
        }));
        return;
    case MenuAction::MoveToTanda: {
        // The entry belongs to the menu in show_context_menu, which is still alive while this
        // runs, so its property can be read.
        const qint64 target = chosen->property(TARGET_TANDA).toLongLong();
        finish_edit(write([&](SessionDb& db) {
            Track row = track;
            move_track(db, row, target);
        }));
        return;
    }
    default:
        return;
    }
}

// ---- the track dialog ---------------------------------------------------------------------------

void TandaTree::edit_track(qint64 track_id)
{
    if (!m_db || !m_session_id)
        return;
    const quint64 generation = m_load_generation;
    std::optional<Track> track;
    // Read errors are handled here instead of being left to the caller. A failed read is treated
    // like a vanished track, and no dialog opens.
    try {
        track = m_db->track(track_id);
    } catch (const std::exception& e) {
        qCWarning(lcEditing) << "Could not read track" << track_id << ":" << e.what();
    }
    if (!track)
        return;
    EditTrackDialog dialog(*track, m_hooks.warn, this);
    bool accepted = false;
    {
        const RefreshHold hold = hold_refresh();
        accepted = m_edit_hooks.run_track_dialog(dialog);
    }
    if (!accepted || session_changed_since(generation))
        return;
    const TrackFormEdit& edit = dialog.edit();
    finish_edit(write([&](SessionDb& db) {
        update_track_fields(db, *track, edit.fields);
        // The fields are written in any case, the cortina mark only if the form has a value for
        // it.
        if (edit.cortina)
            set_track_cortina(db, *track, *edit.cortina);
    }));
}

// ---- a tanda from the selection -----------------------------------------------------------------

void TandaTree::new_tanda_from_selection(int y)
{
    if (!m_db || !m_session_id)
        return;
    const quint64 generation = m_load_generation;

    std::vector<Track> rows;
    try {
        // Selected tandas are passed over and only tracks are collected. With no track left the
        // method still goes on and creates an empty tanda.
        for (const RowKey& key : selected_keys()) {
            if (key.kind != RowKey::Kind::Track)
                continue;
            if (std::optional<Track> row = m_db->track(key.id))
                rows.push_back(std::move(*row));
        }
    } catch (const std::exception& e) {
        warn(soravel::tr(QStringLiteral("Edit Failed")), QString::fromUtf8(e.what()));
        return;
    }
    // The tracks enter the new tanda in the order they were played, not in the order of the
    // selection. Being stable, the sort leaves tracks with equal times as selected_keys() gave
    // them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Track& a, const Track& b) { return a.played_at < b.played_at; });

    QString genre;
    // The DJ is asked for a genre only when the tracks do not settle it.
    if (const std::optional<QString> dominant = dominant_genre(rows)) {
        genre = dominant->toLower();
    } else {
        std::optional<int> index;
        {
            const RefreshHold hold = hold_refresh();
            index = m_edit_hooks.ask_choice(this, soravel::tr(QStringLiteral("New Tanda")),
                                            soravel::tr(QStringLiteral("Genre:")),
                                            tanda_genre_labels());
        }
        // The index comes from a replaceable hook, so its range is tested before it is used on
        // tanda_genres().
        if (!index || *index < 0 || *index >= tanda_genres().size() ||
            session_changed_since(generation))
            return;
        genre = tanda_genres().at(*index);
    }

    // Placed against the tanda rows the DJ sees; tanda-less rows do not count.
    std::vector<RowSpan> spans;
    std::vector<qint64> ids;
    // Qt puts off laying out the rows after a change such as a rebuild. Without this the
    // rectangles measured below could be those of the old layout.
    executeDelayedItemsLayout();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const std::optional<RowKey> key = key_of(item);
        if (!key || key->kind != RowKey::Kind::Tanda || item->isHidden())
            continue;
        const QRect rect = visualItemRect(item);
        // `spans` and `ids` grow together, so a slot found in one is valid in the other: slot 1
        // means before the second visible tanda. Without a slot the new tanda stays where
        // create_tanda put it.
        spans.push_back({rect.top(), rect.height()});
        ids.push_back(key->id);
    }
    std::optional<qint64> before;
    if (const std::optional<size_t> slot = new_tanda_slot(spans, y))
        before = ids.at(*slot);

    std::optional<qint64> created;
    const bool wrote = write([&](SessionDb& db) {
        Tanda tanda =
            create_tanda(db, *m_session_id, genre, soravel::tr(QStringLiteral("Empty tanda")),
                         QDateTime::currentDateTime(), false);
        // Noted at once, before the steps that can still throw. If moving a track fails, `wrote`
        // is false but the tanda exists, and finish_edit below still emits `changed` and scrolls
        // to it.
        created = tanda.id;
        if (before)
            reorder_tanda(db, tanda, before);
        for (Track& row : rows)
            move_track(db, row, tanda.id);
    });
    finish_edit(wrote || created.has_value(),
                created ? std::optional<RowKey>(RowKey{RowKey::Kind::Tanda, *created})
                        : std::nullopt);
}

} // namespace soravel::gui
