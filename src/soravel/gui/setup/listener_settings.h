#pragma once

#include "soravel/config.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QThread;

namespace soravel {
class AppBus;
}

namespace soravel::gui {

// What the settings ask of the outside world; tests replace the parts that open dialogs or read
// the DJ's real folders.
struct ListenerSettingsHooks {
    DjAppFolders folders = DjAppFolders::system();
    // A file chosen by the DJ, or empty when the dialog was cancelled.
    std::function<QString(QWidget* parent, const QString& title)> choose_file;
    // Shows the outcome of an import; `ok` false for a failure.
    std::function<void(QWidget* parent, bool ok, const QString& title, const QString& text)> notify;
    // Imports a Traktor HTML export and returns the number of tracks (runs off the GUI thread).
    std::function<int(const QString& path)> import_html;
};

// The DJ-application section of the Setup tab: which listener is active and the settings of each
// DJ application. Every edit is stored and saved at once.
class ListenerSettingsWidget : public QWidget {
    Q_OBJECT
public:
    ListenerSettingsWidget(AppBus& bus, Config& config, ListenerSettingsHooks hooks = {},
                           QWidget* parent = nullptr);
    ~ListenerSettingsWidget() override;

    void refresh_from_config();
    bool import_running() const { return m_import_thread != nullptr; }

    QComboBox* active_combo() const { return m_active; }
    QTabWidget* app_tabs() const { return m_app_tabs; }
    QComboBox* mode_combo() const { return m_mode; }
    QLineEdit* file_path_field() const { return m_file_path; }
    QSpinBox* port_spin() const { return m_port; }
    QLineEdit* collection_field() const { return m_collection; }
    QRadioButton* nml_source() const { return m_use_nml; }
    QRadioButton* html_source() const { return m_use_html; }
    QLineEdit* html_path_field() const { return m_html_path; }
    QPushButton* html_browse() const { return m_html_browse; }
    QLabel* message_label() const { return m_message; }
    QLineEdit* history_field() const { return m_history; }
    QLineEdit* database_field() const { return m_database; }

Q_SIGNALS:
    void active_changed(const QString& key);
    void settings_changed();
    void metadata_source_changed();
    void import_finished(bool ok, const QString& message);

private:
    QWidget* build_traktor_tab();
    QWidget* build_virtualdj_tab();
    void on_active_chosen(int index);
    void on_mode_chosen(int index);
    void on_file_path_edited();
    void on_port_edited();
    void on_source_toggled();
    void on_html_path_edited();
    void start_import(const QString& path);
    void finish_import(bool ok, const QString& text);
    void select_active_silently(const QString& key);
    void update_mode_rows();
    // Stores and saves; a failed save is shown in the section instead of escaping the event loop.
    bool save();
    void show_message(const QString& text, bool error);

    AppBus& m_bus;
    Config& m_config;
    ListenerSettingsHooks m_hooks;
    QComboBox* m_active = nullptr;
    QTabWidget* m_app_tabs = nullptr;
    QComboBox* m_mode = nullptr;
    QWidget* m_file_row = nullptr;
    QLineEdit* m_file_path = nullptr;
    QPushButton* m_file_browse = nullptr;
    QSpinBox* m_port = nullptr;
    QWidget* m_port_row = nullptr;
    QLineEdit* m_collection = nullptr;
    QRadioButton* m_use_nml = nullptr;
    QRadioButton* m_use_html = nullptr;
    QLineEdit* m_html_path = nullptr;
    QPushButton* m_html_browse = nullptr;
    QLabel* m_message = nullptr;
    QLineEdit* m_history = nullptr;
    QLineEdit* m_database = nullptr;
    QThread* m_import_thread = nullptr;
};

} // namespace soravel::gui
