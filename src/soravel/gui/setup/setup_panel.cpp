/*
 * Builds the Event and Display pages and carries edits from them into the shared Config, the
 * settings file, the display window and the bus. save() writes at once, save_soon() waits on a
 * timer and flush_pending_save() ends that wait early. Start and Stop only send requests over the
 * bus; the status text and the buttons change when the listener's own signals come back. The main
 * display may be null, so its use is guarded, while the Mini View is a second DisplayWindow
 * created on first use.
 */
#include "soravel/gui/setup/setup_panel.h"

#include "metadata/numeric.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"
#include "soravel/gui/control/listener_controller.h"
#include "soravel/gui/display/display_window.h"
#include "soravel/gui/geometry.h"
#include "soravel/gui/setup/cycle_table.h"
#include "soravel/gui/setup/layout_editor.h"
#include "soravel/gui/setup/settings_save.h"
#include "soravel/gui/style.h"
#include "soravel/i18n.h"
#include "soravel/logging_setup.h"
#include "soravel/tanda.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace soravel::gui {

namespace {

const QString STYLE_STOPPED = QStringLiteral("color: #796f5e;");
const QString STYLE_RUNNING = QStringLiteral("color: #7fd8cc;");
const QString STYLE_ERROR = QStringLiteral("color: #cc5544;");

QLineEdit* name_field(const QString& text, const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setMaxLength(static_cast<int>(MAX_NAME_LENGTH));
    // A longer stored name is cut in the field only; the Config keeps it until on_event_edited
    // finds the two different.
    field->setText(text.left(MAX_NAME_LENGTH));
    field->setPlaceholderText(placeholder);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return field;
}

} // namespace

SetupPanel::SetupPanel(AppBus& bus, Config& config, DisplayWindow* display, TandaTracker& tracker,
                       ListenerSettingsHooks hooks, QWidget* parent)
    : QWidget(parent), m_bus(bus), m_config(config), m_display(display), m_tracker(tracker)
{
    // It is created before the pages because build_event_page moves it into its group box and
    // refreshes it.
    m_listener_settings = new ListenerSettingsWidget(m_bus, m_config, std::move(hooks), this);

    // Each start of the timer begins the 400 ms again, so a run of quick changes ends in a single
    // write after the last one.
    m_save_timer.setSingleShot(true);
    m_save_timer.setInterval(400);
    connect(&m_save_timer, &QTimer::timeout, this, [this] { save(); });

    auto* layout = new QVBoxLayout(this);
    m_inner = new QTabWidget(this);
    // Both pages must exist before the connections below, whose handlers use the status label, the
    // buttons and the toggles created there.
    m_inner->addTab(build_event_page(), soravel::tr(QStringLiteral("Event")));
    m_inner->addTab(build_display_page(), soravel::tr(QStringLiteral("Display")));
    layout->addWidget(m_inner, 1);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->hide();
    layout->addWidget(m_message);

    connect(&m_bus, &AppBus::listener_started, this, [this](const QString& key) {
        // The key is remembered so that Stop can name the listener that really started, which may
        // differ from the stored choice, for example when that is "auto".
        m_running_key = key;
        m_start->setEnabled(false);
        m_stop->setEnabled(true);
        set_status(soravel::tr(QStringLiteral("● Running")), STYLE_RUNNING);
    });
    connect(&m_bus, &AppBus::listener_stopped, this, [this](const QString& key) {
        // A stop reported for another key leaves the remembered one in place.
        if (key == m_running_key)
            m_running_key.clear();
        m_start->setEnabled(true);
        m_stop->setEnabled(false);
        update_start_stop_visibility();
        set_status(soravel::tr(QStringLiteral("● Stopped")), STYLE_STOPPED);
    });
    connect(&m_bus, &AppBus::listener_error, this, [this](const QString&, const QString& message) {
        m_start->setEnabled(true);
        m_stop->setEnabled(false);
        update_start_stop_visibility();
        // The label is too narrow for the error text, so it goes into the tooltip. The other two
        // states pass none here.
        set_status(soravel::tr(QStringLiteral("● Error")), STYLE_ERROR, message);
    });
    connect(m_listener_settings, &ListenerSettingsWidget::active_changed, this,
            [this] { update_start_stop_visibility(); });

    if (m_display) {
        connect(m_display, &DisplayWindow::visibility_changed, this,
                &SetupPanel::on_display_visibility);
        // Escape on the display leaves full screen there; the toggle follows without acting.
        connect(m_display, &DisplayWindow::fullscreen_changed, this, [this](bool on) {
            const QSignalBlocker block(m_fullscreen);
            m_fullscreen->setChecked(on);
            // The blocked signal would have changed the caption, so it is set by hand.
            m_fullscreen->setText(on ? soravel::tr(QStringLiteral("Normal"))
                                     : soravel::tr(QStringLiteral("Fullscreen")));
        });
        connect(m_display->canvas(), &DisplayCanvas::layout_changed, this,
                [this](const LayoutConfig& dragged) {
                    // A pane dragged on the dancers' screen itself is stored like an editor
                    // change.
                    if (m_editor)
                        m_editor->update_from_layout(dragged);
                    apply_layout_live(dragged);
                    // Saving goes through the timer, so layout changes that follow each other
                    // within 400 ms share one write.
                    save_soon();
                });
    }
    connect(qApp, &QGuiApplication::screenAdded, this, [this] { update_screen_buttons(); });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { update_screen_buttons(); });
    // Screens already connected send no signal, so the first state is set here.
    update_screen_buttons();
    update_start_stop_visibility();
}

SetupPanel::~SetupPanel()
{
    // A change still waiting on the timer would otherwise be lost. The message label used by
    // save() is still alive, since child widgets are deleted only afterwards, by the base class.
    flush_pending_save();
}

QWidget* SetupPanel::build_event_page()
{
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);

    // The listener settings need their height; on a small window the column scrolls rather than
    // squeezing fields until their text is cut.
    auto* scroll = new QScrollArea(splitter);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* left = new QWidget(scroll);
    auto* left_layout = new QVBoxLayout(left);
    auto* event = new QGroupBox(soravel::tr(QStringLiteral("Event")), left);
    auto* form = new QFormLayout(event);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_dj_name = name_field(m_config.dj_name, soravel::tr(QStringLiteral("Enter DJ name…")), event);
    m_venue = name_field(m_config.venue, soravel::tr(QStringLiteral("Enter venue name…")), event);
    m_milonga = name_field(m_config.milonga_name,
                           soravel::tr(QStringLiteral("Enter milonga name…")), event);
    form->addRow(soravel::tr(QStringLiteral("TDJ name:")), m_dj_name);
    form->addRow(soravel::tr(QStringLiteral("Venue:")), m_venue);
    form->addRow(soravel::tr(QStringLiteral("Milonga name:")), m_milonga);
    for (QLineEdit* field : {m_dj_name, m_venue, m_milonga})
        connect(field, &QLineEdit::editingFinished, this, &SetupPanel::on_event_edited);
    left_layout->addWidget(event);

    auto* app = new QGroupBox(soravel::tr(QStringLiteral("DJ Application")), left);
    auto* app_layout = new QVBoxLayout(app);
    // The settings were created as a child of the panel and now belong to this group box, which
    // also deletes them.
    m_listener_settings->setParent(app);
    // Start and Stop head the group so they stay in sight above the longer settings.
    auto* row = new QHBoxLayout;
    m_status = new QLabel(app);
    // The fixed width keeps the buttons from shifting when the status text changes length.
    m_status->setFixedWidth(90);
    set_status(soravel::tr(QStringLiteral("● Stopped")), STYLE_STOPPED);
    m_start = new QPushButton(soravel::tr(QStringLiteral("Start")), app);
    m_stop = new QPushButton(soravel::tr(QStringLiteral("Stop")), app);
    m_stop->setEnabled(false);
    connect(m_start, &QPushButton::clicked, this, [this] {
        // The key is worked out at each click, so a new choice or a newly detected DJ application
        // counts without rebuilding the page.
        Q_EMIT m_bus.listener_start_requested(
            ListenerController::start_key(m_config.listeners.active, detect_dj_apps()));
    });
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // The remembered key comes first: if the choice was changed after the start, the stop must
        // still go to the listener that is running. Without one, the key is found the same way as
        // for Start.
        const QString key =
            m_running_key.isEmpty()
                ? ListenerController::start_key(m_config.listeners.active, detect_dj_apps())
                : m_running_key;
        Q_EMIT m_bus.listener_stop_requested(key);
    });
    row->addWidget(m_status);
    row->addWidget(m_start);
    row->addWidget(m_stop);
    row->addStretch(1);
    app_layout->addLayout(row);
    app_layout->addWidget(m_listener_settings);
    left_layout->addWidget(app);
    left_layout->addStretch(1);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    auto* cycle = new QGroupBox(soravel::tr(QStringLiteral("Tanda Cycle")), right);
    auto* cycle_layout = new QVBoxLayout(cycle);
    m_cycle = new CycleTable(cycle);
    cycle_layout->addWidget(m_cycle, 1);
    auto* buttons = new QHBoxLayout;
    auto* genre = new QComboBox(cycle);
    genre->addItems(GENRES);
    m_add_row = new QPushButton(QStringLiteral("+"), cycle);
    m_remove_row = new QPushButton(QStringLiteral("−"), cycle);
    m_add_row->setStyleSheet(SMALL_BUTTON_STYLE);
    m_remove_row->setStyleSheet(SMALL_BUTTON_STYLE);
    buttons->addWidget(genre);
    buttons->addWidget(m_add_row);
    buttons->addWidget(m_remove_row);
    buttons->addStretch(1);
    cycle_layout->addLayout(buttons);
    right_layout->addWidget(cycle);
    connect(m_add_row, &QPushButton::clicked, this,
            [this, genre] { m_cycle->append_row(genre->currentText(), DEFAULT_MAX_TRACKS); });
    connect(m_remove_row, &QPushButton::clicked, this, [this] { m_cycle->remove_current_row(); });
    // The table never reports an empty cycle: the evening keeps its last one.
    connect(m_cycle, &CycleTable::cycle_edited, this, &SetupPanel::apply_cycle);

    scroll->setWidget(left);
    splitter->addWidget(scroll);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    persist_splitter(splitter, QStringLiteral("setup_event"), m_config, {480, 480});
    // This runs last because it fills the name fields, the listener settings and the cycle table,
    // and sets the visibility of Start and Stop; all of them must exist by now.
    refresh_from_config();
    return splitter;
}

QWidget* SetupPanel::build_display_page()
{
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* left = new QWidget(splitter);
    auto* left_layout = new QVBoxLayout(left);

    auto* window = new QGroupBox(soravel::tr(QStringLiteral("Now Playing Window")), left);
    auto* window_layout = new QVBoxLayout(window);
    auto* toggles = new QHBoxLayout;
    m_hide = new QPushButton(soravel::tr(QStringLiteral("Hide")), window);
    m_hide->setCheckable(true);
    m_fullscreen = new QPushButton(soravel::tr(QStringLiteral("Fullscreen")), window);
    m_fullscreen->setCheckable(true);
    toggles->addWidget(m_hide);
    toggles->addWidget(m_fullscreen);
    window_layout->addLayout(toggles);
    auto* screens = new QHBoxLayout;
    m_prev_screen = new QPushButton(soravel::tr(QStringLiteral("◄ Prev Screen")), window);
    m_next_screen = new QPushButton(soravel::tr(QStringLiteral("Next Screen ►")), window);
    screens->addWidget(m_prev_screen);
    screens->addWidget(m_next_screen);
    window_layout->addLayout(screens);
    auto* zoom_row = new QHBoxLayout;
    zoom_row->addWidget(new QLabel(soravel::tr(QStringLiteral("Text zoom:")), window));
    m_zoom = new QSlider(Qt::Horizontal, window);
    m_zoom->setRange(10, 150);
    m_zoom->setTickInterval(10);
    // The stored zoom is set before valueChanged is connected, so opening the panel neither
    // applies nor saves it. A value outside 10 to 150 is limited on the slider only.
    m_zoom->setValue(std::clamp(m_config.display.track_zoom, 10, 150));
    m_zoom_label = new QLabel(QString::number(m_zoom->value()) + u'%', window);
    m_zoom_label->setFixedWidth(40);
    zoom_row->addWidget(m_zoom, 1);
    zoom_row->addWidget(m_zoom_label);
    window_layout->addLayout(zoom_row);
    left_layout->addWidget(window);

    // Checked means hidden. The handler acts on the window; a change of visibility from elsewhere
    // comes back through on_display_visibility, which blocks this signal.
    connect(m_hide, &QPushButton::toggled, this, [this](bool hidden) {
        m_hide->setText(hidden ? soravel::tr(QStringLiteral("Show"))
                               : soravel::tr(QStringLiteral("Hide")));
        if (!m_display)
            return;
        if (hidden)
            m_display->hide();
        else
            m_display->show();
    });
    connect(m_fullscreen, &QPushButton::toggled, this, [this](bool on) {
        m_fullscreen->setText(on ? soravel::tr(QStringLiteral("Normal"))
                                 : soravel::tr(QStringLiteral("Fullscreen")));
        if (!m_display)
            return;
        if (on)
            m_display->enter_fullscreen(m_display->screen());
        else
            m_display->exit_fullscreen();
    });
    connect(m_prev_screen, &QPushButton::clicked, this, [this] { move_to_screen(-1); });
    connect(m_next_screen, &QPushButton::clicked, this, [this] { move_to_screen(+1); });
    connect(m_zoom, &QSlider::valueChanged, this, &SetupPanel::on_zoom);
    // A drag leaves its last value waiting on the timer, and letting go of the slider writes it at
    // once.
    connect(m_zoom, &QSlider::sliderReleased, this, [this] { flush_pending_save(); });

    auto* preview = new QGroupBox(soravel::tr(QStringLiteral("Local Preview")), left);
    auto* preview_layout = new QVBoxLayout(preview);
    m_mini_button = new QPushButton(soravel::tr(QStringLiteral("Show Mini View")), preview);
    auto* hint = new QLabel(
        soravel::tr(QStringLiteral("Opens a small local mirror of the Now Playing display.")),
        preview);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #796f5e; font-size: 11px;"));
    preview_layout->addWidget(m_mini_button);
    preview_layout->addWidget(hint);
    left_layout->addWidget(preview);
    left_layout->addStretch(1);
    connect(m_mini_button, &QPushButton::clicked, this, &SetupPanel::toggle_mini_view);

    auto* right = new QWidget(splitter);
    auto* right_layout = new QVBoxLayout(right);
    auto* drag_hint =
        new QLabel(soravel::tr(QStringLiteral(
                       "Drag panes to move · Drag corners to resize · Right-click to show/hide")),
                   right);
    drag_hint->setAlignment(Qt::AlignCenter);
    drag_hint->setStyleSheet(QStringLiteral("color: #796f5e; font-size: 10px;"));
    right_layout->addWidget(drag_hint);
    // The editor works on the display's canvas, so without a display there is none, and m_editor
    // keeps its initial value.
    if (m_display) {
        m_editor = new LayoutEditor(m_display->canvas(), right);
        m_editor->setMinimumSize(560, 315);
        right_layout->addWidget(m_editor, 1);
        connect(m_editor, &LayoutEditor::layout_previewed, this, &SetupPanel::apply_layout_live);
        connect(m_editor, &LayoutEditor::layout_committed, this,
                [this](const LayoutConfig& layout) {
                    apply_layout_live(layout);
                    flush_pending_save();
                });
    } else {
        right_layout->addStretch(1);
    }

    splitter->addWidget(left);
    splitter->addWidget(right);
    // Extra width goes to the layout editor; the column of controls keeps its own.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    persist_splitter(splitter, QStringLiteral("setup_display"), m_config, {300, 620});
    return splitter;
}

void SetupPanel::set_status(const QString& text, const QString& style, const QString& tooltip)
{
    m_status->setText(text);
    m_status->setStyleSheet(style);
    m_status->setToolTip(tooltip);
}

bool SetupPanel::save()
{
    // This write covers whatever the timer was waiting to save, so stopping it avoids a second
    // one.
    m_save_timer.stop();
    return save_settings(m_config, m_message);
}

void SetupPanel::save_soon()
{
    m_save_timer.start();
}

void SetupPanel::flush_pending_save()
{
    // An inactive timer means nothing is waiting, and the file is left alone.
    if (m_save_timer.isActive())
        save();
}

void SetupPanel::refresh_from_config()
{
    for (auto [field, value] :
         {std::pair{m_dj_name, &m_config.dj_name}, std::pair{m_venue, &m_config.venue},
          std::pair{m_milonga, &m_config.milonga_name}}) {
        const QSignalBlocker block(field);
        field->setText(value->left(MAX_NAME_LENGTH));
    }
    // The nested settings read the same Config, so refreshing the panel refreshes them as well.
    m_listener_settings->refresh_from_config();
    update_start_stop_visibility();
    QList<CycleEntry> rows;
    // Each row pairs the genre at a position with the track limit for that position, so a genre
    // that occurs twice can have two limits.
    for (int i = 0; i < m_config.tanda.cycle.size(); ++i)
        rows.append(CycleEntry{m_config.tanda.cycle[i], m_config.tanda.max_for(i)});
    m_cycle->set_rows(rows);
}

void SetupPanel::enter_fullscreen()
{
    // It goes through the button, so its toggled handler does the work and button and window
    // agree. If the button is already checked, no signal is sent and nothing happens.
    m_fullscreen->setChecked(true);
}

void SetupPanel::on_event_edited()
{
    const QString dj = m_dj_name->text();
    const QString venue = m_venue->text();
    const QString milonga = m_milonga->text();
    // One handler serves all three fields, and editingFinished also comes when a field is left
    // unchanged. Without this check, moving through the fields would save and announce each time.
    if (dj == m_config.dj_name && venue == m_config.venue && milonga == m_config.milonga_name)
        return;
    m_config.dj_name = dj;
    m_config.venue = venue;
    m_config.milonga_name = milonga;
    save();
    // It is sent after an edit of any of the three fields, so the name it carries may be the same
    // as before.
    Q_EMIT m_bus.dj_name_changed(dj);
    if (m_display)
        m_display->canvas()->refresh_welcome(venue, milonga, dj);
}

void SetupPanel::apply_cycle(const QStringList& genres, const QList<int>& maxima)
{
    if (genres.isEmpty())
        return;
    // Changed limits alone are enough to go on, because genres and limits are compared separately.
    if (genres == m_config.tanda.cycle && maxima == m_config.tanda.cycle_max)
        return;
    m_config.tanda.cycle = genres;
    m_config.tanda.cycle_max = maxima;
    save();
    // The tracker is given only the genres, and its answer decides whether a restart is announced.
    if (m_tracker.set_cycle(genres))
        Q_EMIT cycle_restarted();
}

void SetupPanel::apply_layout_live(const LayoutConfig& layout)
{
    if (m_display)
        m_display->apply_layout(layout);
    m_config.layout = layout;
    // A hidden Mini View is skipped; toggle_mini_view applies the stored layout before showing it
    // again.
    if (m_mini && m_mini->isVisible())
        m_mini->apply_layout(layout);
}

void SetupPanel::on_zoom(int value)
{
    m_zoom_label->setText(QString::number(value) + u'%');
    if (m_display)
        m_display->canvas()->set_track_zoom(value);
    // As with the layout, a hidden Mini View picks up the zoom when it is next shown.
    if (m_mini && m_mini->isVisible())
        m_mini->canvas()->set_track_zoom(value);
    m_config.display.track_zoom = value;
    // A drag of the slider would otherwise rewrite the file at every step.
    if (m_zoom->isSliderDown())
        save_soon();
    else
        save();
}

void SetupPanel::update_screen_buttons()
{
    const bool several = QGuiApplication::screens().size() > 1;
    m_prev_screen->setEnabled(several);
    m_next_screen->setEnabled(several);
}

void SetupPanel::move_to_screen(int step)
{
    if (!m_display)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2)
        return;
    const auto found = screens.indexOf(m_display->screen());
    // If the display's screen is not in the list, counting starts from the first one.
    const int current = found < 0 ? 0 : static_cast<int>(found);
    const int count = static_cast<int>(screens.size());
    // In C++ the remainder of a negative number is not positive, hence the added count: from
    // screen 0 of 3 with step -1, -1 % 3 is -1, plus 3 is 2, the last screen. From screen 2 with
    // step +1 it wraps to 0.
    QScreen* target = screens[((current + step) % count + count) % count];
    if (m_display->is_fullscreen()) {
        // A full-screen window is entered again on the target, since centring it there would make
        // no sense.
        m_display->enter_fullscreen(target);
        return;
    }
    const QRect area = target->availableGeometry();
    const QSize size = m_display->size();
    // The window keeps its size and is centred in the area the desktop leaves free: 1280 wide in
    // an area of 1920 starts 320 from its left edge. A window wider than the area gets a negative
    // offset and sticks out on both sides.
    m_display->move(area.left() + metadata::floor_div(area.width() - size.width(), 2),
                    area.top() + metadata::floor_div(area.height() - size.height(), 2));
}

void SetupPanel::update_start_stop_visibility()
{
    // The stored choice decides, not the running listener, so "auto" keeps both buttons visible.
    // Whatever changes the active key must call this method afterwards.
    const bool shown = m_config.listeners.active != u"virtualdj";
    m_start->setVisible(shown);
    m_stop->setVisible(shown);
}

void SetupPanel::on_display_visibility(bool visible)
{
    {
        // The window has already changed, so the button must only follow. Without the blocker its
        // handler would show or hide the window again.
        const QSignalBlocker block(m_hide);
        m_hide->setChecked(!visible);
        m_hide->setText(visible ? soravel::tr(QStringLiteral("Hide"))
                                : soravel::tr(QStringLiteral("Show")));
    }
    if (m_mini)
        m_mini->set_offline(!visible);
}

void SetupPanel::place_mini_view()
{
    QWidget* control = window();
    const QRect frame = control->frameGeometry();
    // The Mini View gets half the Control window's size and the same centre: 1200 by 800 gives 600
    // by 400. m_mini must exist before this is called.
    const QSize size(control->width() / 2, control->height() / 2);
    m_mini->resize(size);
    m_mini->move(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2);
}

void SetupPanel::toggle_mini_view()
{
    // Hiding keeps the window object, so the next click shows the same one again.
    if (m_mini && m_mini->isVisible()) {
        m_mini->hide();
        return;
    }
    if (!m_mini) {
        // No parent: the Mini View is its own top-level window with the display's own look, not
        // the Control window's style sheet.
        m_mini = std::make_unique<DisplayWindow>(m_bus, m_config, nullptr, false, false);
        m_mini->setWindowTitle(soravel::tr(QStringLiteral("Soravel — Mini View")));
        connect(m_mini.get(), &DisplayWindow::visibility_changed, this, [this](bool visible) {
            // The caption follows the window's own signal, so it is also right when the Mini View
            // is closed by other means than this button.
            m_mini_button->setText(visible ? soravel::tr(QStringLiteral("Hide Mini View"))
                                           : soravel::tr(QStringLiteral("Show Mini View")));
        });
        m_mini->canvas()->show_current(m_bus);
    }
    place_mini_view();
    // Layout and zoom changes skip a hidden Mini View, so both are brought up to date each time
    // before it is shown.
    m_mini->apply_layout(m_config.layout);
    m_mini->canvas()->set_track_zoom(m_config.display.track_zoom);
    m_mini->show();
    // It counts as offline only when a main display exists and is hidden; later changes arrive
    // through on_display_visibility.
    m_mini->set_offline(m_display && !m_display->isVisible());
}

} // namespace soravel::gui
