/*
 * Implements a row for entering a path: a line edit that holds it and a button that opens a
 * chooser dialog to fill it. The line edit is the one place the text is kept, so typed, set and
 * picked paths all end up there, and text() reads it back untrimmed. The dialog is a callable
 * fixed at construction, either the caller's or the platform's for the row's kind.
 */
#include "soravel/gui/preferences/path_row.h"

#include "soravel/i18n.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace soravel::gui {

namespace {

constexpr int MIN_FIELD_WIDTH = 180;

PathChooser platform_chooser(PathRow::Kind kind)
{
    if (kind == PathRow::Kind::File)
        return [](QWidget* parent, const QString& title, const QString& start) {
            return QFileDialog::getOpenFileName(parent, title, start);
        };
    return [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };
}

} // namespace

PathRow::PathRow(Kind kind, const QString& text, PathChooser choose, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_choose(choose ? std::move(choose) : platform_chooser(kind))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(text, this);
    // Setting the text leaves the cursor at its end, which would scroll a long path's start out of
    // view.
    m_field->setCursorPosition(0);
    // Enough of a path to recognise it; a form puts a row this wide below its label.
    m_field->setMinimumWidth(MIN_FIELD_WIDTH);
    m_browse = new QPushButton(soravel::tr(QStringLiteral("Browse…")), this);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_browse);
    connect(m_browse, &QPushButton::clicked, this, &PathRow::browse);
}

QString PathRow::text() const
{
    return m_field->text();
}

void PathRow::set_text(const QString& text)
{
    m_field->setText(text);
    m_field->setCursorPosition(0);
}

QString PathRow::dialog_title(Kind kind)
{
    return kind == Kind::File ? soravel::tr(QStringLiteral("Select file"))
                              : soravel::tr(QStringLiteral("Select folder"));
}

void PathRow::browse()
{
    // Blanks are trimmed only for the dialog's starting point; after a cancel the field still has
    // them.
    const QString chosen = m_choose(this, dialog_title(m_kind), m_field->text().trimmed());
    if (!chosen.isEmpty())
        set_text(chosen);
}

} // namespace soravel::gui
