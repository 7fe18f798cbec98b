/*
 * Shows a track as an editable form and turns the user's changes into a set of writes on OK. The
 * constructor keeps the form as it was opened and fills the fields from it. On OK the current
 * fields are compared with that snapshot: a refusal leaves the dialog open, otherwise the result
 * is stored and the dialog closes. The dialog writes nothing to the track itself; the caller reads
 * the stored edit after acceptance.
 */
#include "soravel/gui/milongas/edit_track_dialog.h"

#include "soravel/i18n.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace soravel::gui {

namespace {

// Wide enough for a long title with its orchestra, not for the whole screen.
constexpr int FIELD_WIDTH = 360;

} // namespace

EditTrackDialog::EditTrackDialog(const Track& track, Warn warn, QWidget* parent)
    : QDialog(parent), m_warn(std::move(warn)), m_opened(track_form(track))
{
    setWindowTitle(soravel::tr(QStringLiteral("Edit Track")));
    setModal(true);

    m_title = new QLineEdit(this);
    m_title->setMinimumWidth(FIELD_WIDTH);
    m_orchestra = new QLineEdit(this);
    m_genre = new QComboBox(this);
    // The position in this list, not the label, is what the form carries as its genre index, so
    // reordering the entries changes what a stored index selects.
    for (const char* label : {SORAVEL_TR_NOOP("Tango"), SORAVEL_TR_NOOP("Vals"),
                               SORAVEL_TR_NOOP("Milonga"), SORAVEL_TR_NOOP("Cortina"),
                               SORAVEL_TR_NOOP("Cumparsita")})
        m_genre->addItem(soravel::tr(QString::fromLatin1(label)));
    m_singers = new QLineEdit(this);
    m_year = new QLineEdit(this);
    m_year->setMaxLength(4);
    m_date = new QLineEdit(this);
    m_clear_date = new QCheckBox(soravel::tr(QStringLiteral("Clear the date")), this);
    // A date being cleared cannot be typed at the same time.
    connect(m_clear_date, &QCheckBox::toggled, m_date, &QWidget::setDisabled);

    auto* form = new QFormLayout;
    form->addRow(soravel::tr(QStringLiteral("Title")), m_title);
    form->addRow(soravel::tr(QStringLiteral("Orchestra")), m_orchestra);
    form->addRow(soravel::tr(QStringLiteral("Genre")), m_genre);
    form->addRow(soravel::tr(QStringLiteral("Singers")) + u" (; " +
                     soravel::tr(QStringLiteral("separated")) + u')',
                 m_singers);
    form->addRow(soravel::tr(QStringLiteral("Year")), m_year);
    form->addRow(soravel::tr(QStringLiteral("Date")) + u" (yyyy-mm-dd)", m_date);
    form->addRow(QString(), m_clear_date);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditTrackDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &EditTrackDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Comes last because it needs every field to exist and the checkbox connection to be in place,
    // so that a form with the date cleared also disables the date field.
    set_form(m_opened);
}

// Returns the texts exactly as typed, without trimming or checking. A disabled date field still
// reports its text, next to the clear flag.
TrackForm EditTrackDialog::form() const
{
    TrackForm form;
    form.title = m_title->text();
    form.orchestra = m_orchestra->text();
    form.genre_index = m_genre->currentIndex();
    form.singers = m_singers->text();
    form.year = m_year->text();
    form.date = m_date->text();
    form.clear_date = m_clear_date->isChecked();
    return form;
}

void EditTrackDialog::set_form(const TrackForm& form)
{
    m_title->setText(form.title);
    m_orchestra->setText(form.orchestra);
    m_genre->setCurrentIndex(form.genre_index);
    m_singers->setText(form.singers);
    m_year->setText(form.year);
    m_date->setText(form.date);
    m_clear_date->setChecked(form.clear_date);
}

void EditTrackDialog::accept()
{
    TrackFormEdit edit = track_form_edit(m_opened, form());
    if (edit.refusal) {
        // The callback may be empty, and calling an empty std::function throws. Without it the
        // refusal is silent, but the dialog still stays open.
        if (m_warn)
            m_warn(this, edit.refusal->title, edit.refusal->text);
        return;
    }
    // Stored before the base class call, which closes the dialog and emits its signals, so a slot
    // reacting to acceptance already finds the new edit.
    m_edit = std::move(edit);
    QDialog::accept();
}

} // namespace soravel::gui
