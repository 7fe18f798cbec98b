#pragma once

#include "soravel/gui/milongas/cell_edit.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace soravel::gui {

// "Edit Track": every field of one session row in one form. The writes are worked out on OK and
// kept for the caller; a value the cells would refuse keeps the dialog open with a warning.
class EditTrackDialog : public QDialog {
    Q_OBJECT
public:
    using Warn = std::function<void(QWidget* parent, const QString& title, const QString& text)>;

    EditTrackDialog(const Track& track, Warn warn, QWidget* parent = nullptr);

    TrackForm form() const;
    void set_form(const TrackForm& form);
    // What OK asks to write; meaningful once the dialog was accepted.
    const TrackFormEdit& edit() const { return m_edit; }

    void accept() override;

private:
    Warn m_warn;
    TrackForm m_opened;
    TrackFormEdit m_edit;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_orchestra = nullptr;
    QComboBox* m_genre = nullptr;
    QLineEdit* m_singers = nullptr;
    QLineEdit* m_year = nullptr;
    QLineEdit* m_date = nullptr;
    QCheckBox* m_clear_date = nullptr;
};

} // namespace soravel::gui
