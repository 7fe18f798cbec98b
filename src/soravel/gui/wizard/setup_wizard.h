#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace soravel {
struct Config;
}

namespace soravel::gui {

class CycleTable;

// What the wizard asks of the outside world; tests replace the DJ-application detection and the
// box that reports a failed save.
struct SetupWizardHooks {
    // Keys of the DJ applications found on this computer ("traktor" before "virtualdj"); the
    // real detection when empty.
    std::function<QStringList()> detect;
    // Tells the DJ that the settings could not be written; a warning box when empty.
    std::function<void(QWidget* parent, const QString& text)> warn;
};

// The first-run setup: welcome, interface language, DJ application and tanda cycle, on four pages
// of its own with a navigation row. Changes the shared configuration in place and saves it when
// accepted (Finish, or Skip Setup on the first page). Rejected (closed, Escape), it puts the
// language back as it was, so nothing of a cancelled run reaches memory or disk.
class SetupWizard : public QDialog {
    Q_OBJECT
public:
    static constexpr int PAGE_COUNT = 4;
    static constexpr int LAST_PAGE = PAGE_COUNT - 1;

    explicit SetupWizard(Config& config, QWidget* parent = nullptr, SetupWizardHooks hooks = {});

    // What the caller needs after exec(). The language setting as it was when the wizard opened;
    // whether an accepted run gave `language` another value; whether it gave the tanda cycle
    // (genres or track counts) another value, which is when the carousel needs the new one.
    QString previous_language() const { return m_previous_language; }
    // The language the interface ran when the wizard opened ("en", "fr" or "es"); an accepted run
    // leaves the chosen one active, so a caller that keeps the running windows in their language
    // until a restart switches back to this one.
    QString previous_active_language() const { return m_previous_active_language; }
    bool language_changed() const;
    bool cycle_changed() const;

    int current_page() const;
    bool listener_page_built() const { return m_listener_built; }
    bool tanda_page_built() const { return m_tanda_built; }

    QStackedWidget* pages() const { return m_stack; }
    QPushButton* skip_button() const { return m_skip; }
    QPushButton* back_button() const { return m_back; }
    QPushButton* next_button() const { return m_next; }
    QLabel* step_label() const { return m_step; }
    QComboBox* language_combo() const { return m_language; }
    // The DJ-application radios in page order, with their listener keys (none before page 2).
    const QList<QRadioButton*>& listener_radios() const { return m_radios; }
    QStringList listener_keys() const;
    CycleTable* cycle_table() const { return m_table; }
    QComboBox* genre_combo() const { return m_genre; }
    QPushButton* add_row_button() const { return m_add_row; }
    QPushButton* remove_row_button() const { return m_remove_row; }

    // Drives the navigation row as its buttons do.
    void go_next();
    void go_back();
    void skip();

    void done(int result) override;

private:
    QWidget* build_welcome_page();
    QWidget* build_language_page();
    QWidget* build_listener_page();
    QWidget* build_tanda_page();
    void replace_page(int index, QWidget* page);
    void show_page(int index);
    void on_language_chosen(int index);
    void activate_language(const QString& code);
    void retranslate();
    void retranslate_welcome();
    void finish();
    // Writes the settings; a failure is shown but does not hold the DJ back (the choices stay in
    // memory for this run).
    void save();

    Config& m_config;
    SetupWizardHooks m_hooks;
    const QString m_previous_language;
    const QString m_previous_active_language;
    const QStringList m_previous_cycle;
    const QList<int> m_previous_cycle_max;

    QStackedWidget* m_stack = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_step = nullptr;

    QLabel* m_welcome_title = nullptr;
    QLabel* m_welcome_text = nullptr;
    QLabel* m_welcome_steps = nullptr;

    QLabel* m_language_header = nullptr;
    QLabel* m_language_text = nullptr;
    QLabel* m_language_label = nullptr;
    QLabel* m_language_note = nullptr;
    QComboBox* m_language = nullptr;

    bool m_listener_built = false;
    QList<QRadioButton*> m_radios;

    bool m_tanda_built = false;
    QLabel* m_tanda_header = nullptr;
    QLabel* m_tanda_text = nullptr;
    CycleTable* m_table = nullptr;
    QComboBox* m_genre = nullptr;
    QPushButton* m_add_row = nullptr;
    QPushButton* m_remove_row = nullptr;
};

} // namespace soravel::gui
