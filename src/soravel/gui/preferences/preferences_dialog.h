#pragma once

#include "soravel/gui/preferences/path_row.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace soravel {
struct Config;
}

namespace soravel::gui {

// What the dialog asks of the outside world; tests replace the parts that open dialogs, start
// programs or load a recordings store.
struct PreferencesHooks {
    PathChooser choose_file;   // default: the platform's file dialog
    PathChooser choose_folder; // default: the platform's folder dialog
    // Tells the DJ something went wrong after the dialog closed (the settings could not be
    // saved). Default: a box that does not block.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;
    // Asks the file manager to show `folder` and returns at once; false when it could not be
    // asked. Default: the platform's handler for local folders.
    std::function<bool(const QString& folder)> open_folder;
    // Tries a recordings store the DJ chose, before anything is stored: an error text when it
    // cannot be used (the running store is then kept). Only called for a new, non-empty path
    // that names a readable file; `path` is the file that would be opened. Default: none.
    std::function<std::optional<QString>(const QString& path)> check_store;
};

// Why `path` cannot be a recordings store (missing, not a file, unreadable), or nothing when it
// names a readable file. `path` is the file as it would be opened.
std::optional<QString> store_file_problem(const QString& path);

// The rarely changed settings: language, credits, session folder, logging, filter mode,
// matching, the recordings store, artwork and the display's text rules. Nothing is stored before
// OK; OK checks a new recordings store, stores every field in one pass and saves. A store that
// cannot be used is shown in the dialog, which stays open with the settings as they were. A
// failed save does not hold the evening back: the settings apply to this run, the DJ is warned,
// and the next save of any setting writes them. The caller compares the settings before and after
// to learn what to redo (preferences_effects).
class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(Config& config, QWidget* parent = nullptr, PreferencesHooks hooks = {});

    // Language and artwork codes offered, in order.
    static const QStringList LANGUAGE_CODES;
    static const QStringList ARTWORK_SOURCES;

    QTabWidget* tabs() const { return m_tabs; }
    QDialogButtonBox* button_box() const { return m_buttons; }
    QLabel* message_label() const { return m_message; }

    QComboBox* language_combo() const { return m_language; }
    QCheckBox* credits_check() const { return m_credits; }
    PathRow* session_folder_row() const { return m_session_dir; }
    QCheckBox* debug_check() const { return m_debug; }
    QPushButton* open_log_button() const { return m_open_log; }
    QRadioButton* glob_radio() const { return m_glob; }
    QRadioButton* regex_radio() const { return m_regex; }
    QLabel* filter_note() const { return m_filter_note; }

    QSpinBox* min_score_spin() const { return m_min_score; }
    QCheckBox* cumparsita_check() const { return m_cumparsita; }
    QCheckBox* learning_check() const { return m_learning; }
    QRadioButton* cortinas_at_end_radio() const { return m_cortinas_end; }
    QRadioButton* cortinas_separate_radio() const { return m_cortinas_separate; }

    PathRow* database_row() const { return m_database; }

    QComboBox* artwork_combo() const { return m_artwork; }
    PathRow* orchestra_folder_row() const { return m_orchestra_dir; }
    QSlider* opacity_slider() const { return m_opacity; }
    QLabel* opacity_label() const { return m_opacity_label; }
    QTableWidget* rules_table() const { return m_rules; }
    QPushButton* add_rule_button() const { return m_add_rule; }
    QPushButton* remove_rule_button() const { return m_remove_rule; }
    // The "On" check box of a rules row.
    QCheckBox* rule_check(int row) const;

    // The label text a combo box shows for a code it does not offer: the code itself.
    static QString unknown_code_label(const QString& code);

    void accept() override;

private:
    QWidget* build_general_tab();
    QWidget* build_matching_tab();
    QWidget* build_database_tab();
    QWidget* build_display_tab();
    void add_rule_row(const QString& find, const QString& replace, bool enabled);
    void add_rule();
    void remove_rule();
    void open_log_folder();
    void show_problem(const QString& text, QWidget* field);
    void store(Config& config);

    Config& m_config;
    PreferencesHooks m_hooks;
    QTabWidget* m_tabs = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QLabel* m_message = nullptr;

    QComboBox* m_language = nullptr;
    QCheckBox* m_credits = nullptr;
    PathRow* m_session_dir = nullptr;
    QCheckBox* m_debug = nullptr;
    QPushButton* m_open_log = nullptr;
    QRadioButton* m_glob = nullptr;
    QRadioButton* m_regex = nullptr;
    QLabel* m_filter_note = nullptr;

    QSpinBox* m_min_score = nullptr;
    QCheckBox* m_cumparsita = nullptr;
    QCheckBox* m_learning = nullptr;
    QRadioButton* m_cortinas_end = nullptr;
    QRadioButton* m_cortinas_separate = nullptr;

    PathRow* m_database = nullptr;

    QComboBox* m_artwork = nullptr;
    PathRow* m_orchestra_dir = nullptr;
    QSlider* m_opacity = nullptr;
    QLabel* m_opacity_label = nullptr;
    QTableWidget* m_rules = nullptr;
    QPushButton* m_add_rule = nullptr;
    QPushButton* m_remove_rule = nullptr;
};

} // namespace soravel::gui
