/*
 * Lays out a fixed-width modal card with icon, texts, links and credits, then places it in the
 * middle of a screen. Both constructors end in build(), which creates the widget tree once, sizes
 * the dialog and centres it. The one thing that changes afterwards is the version button:
 * toggle_version() flips m_showing_version and rewrites the text to match. Apart from the inline
 * link styles, colours come from one style sheet that finds its widgets by object name, so the
 * names set in build() must stay equal to its selectors.
 */
#include "soravel/gui/control/about_dialog.h"

#include "metadata/numeric.h"
#include "soravel/gui/fonts.h"
#include "soravel/i18n.h"
#include "soravel/paths.h"
#include "soravel/version.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace soravel::gui {

namespace {

// In each pair the address becomes the link target and the text is what the reader sees, so the
// two have to be changed together.
const QString WEB_ADDRESS = QStringLiteral("https://soravel.org");
const QString WEB_TEXT = QStringLiteral("soravel.org");
const QString CONTACT_ADDRESS = QStringLiteral("mailto:hello@soravel.org");
const QString CONTACT_TEXT = QStringLiteral("hello@soravel.org");

// Only the width is fixed; the height follows from the wrapped texts when build() calls
// adjustSize().
constexpr int DIALOG_WIDTH = 420;
constexpr int ICON_SIZE = 96;

// The card keeps its own warm look whatever theme the Control window uses.
const QString STYLE_SHEET = QStringLiteral(R"(
QDialog#about_dialog {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1b1712, stop:1 #161210);
    border: 1px solid #2c2419;
    border-radius: 12px;
}
QLabel#word_mark { color: #f4d79a; font-size: 36px; font-weight: 600; }
QLabel#tagline { color: #7fd8cc; font-size: 11px; font-weight: 600; }
QLabel#description { color: #b3a896; font-size: 13px; }
QPushButton#version_button {
    color: #d9c9ae;
    background: #241d15;
    border: 1px solid #322817;
    border-radius: 6px;
    padding: 4px 12px;
    font-family: "SF Mono", Menlo, monospace;
    font-size: 12px;
}
QPushButton#version_button:hover { background: #2e2419; border: 1px solid #3e3020; }
QWidget#footer { background: #161210; border-top: 1px solid #241d15; }
QLabel#credit_line { color: #6f6757; font-size: 11px; }
QPushButton#close_button {
    color: #f0dcb6;
    background: #2a2114;
    border: 1px solid #3a2f1c;
    border-radius: 9px;
    padding: 7px 22px;
    font-size: 13px;
    font-weight: 500;
}
QPushButton#close_button:hover { background: #34290f; border: 1px solid #4a3c22; }
)");

// Address and text are escaped here, but style goes into the attribute as it is, so it must not
// contain a double quote. The three values are filled in by one arg() call, which does not rescan
// inserted text: a "%2" inside an address stays as written.
QString link_html(const QString& address, const QString& text, const QString& style)
{
    return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>")
        .arg(address.toHtmlEscaped(), style, text.toHtmlEscaped());
}

// Names are the outer loop, so a preferred name in a later folder beats a second-choice name in an
// earlier one. On macOS with folders A and B, where A holds only the .icns and B the .png, the
// result is the .png in B. An empty string means that no folder has either.
QString find_icon(const QStringList& dirs)
{
    QStringList names{QStringLiteral("Soravel_128.png")};
#ifdef Q_OS_MACOS
    names.append(QStringLiteral("Soravel.icns"));
#endif
    for (const QString& name : names) {
        for (const QString& dir : dirs) {
            const QString path = QDir(dir).filePath(name);
            // Existence is all that is tested here; whether the file can be decoded is checked in
            // build().
            if (QFileInfo::exists(path))
                return path;
        }
    }
    return {};
}

QLabel* centred_label(const QString& text, const QString& object_name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(object_name);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : AboutDialog(parent, {default_icon_dir()}) {}

AboutDialog::AboutDialog(QWidget* parent, const QStringList& icon_dirs) : QDialog(parent)
{
    build(icon_dirs);
}

QString AboutDialog::default_icon_dir()
{
    const QString packaged = packaged_resource_dir();
    const QString root = packaged.isEmpty() ? source_root() : packaged;
    return root + QStringLiteral("/icons");
}

// Half of the spare space goes before the dialog on each axis: an area starting at 0 and 1440 wide
// gives a 420 wide dialog x = 0 + 1020 / 2 = 510. If the dialog is larger than the area the
// difference is negative and the corner falls outside it, as with 400 and 420, which give -10.
// Adding left() and top() keeps the result right on screens that do not start at 0, 0.
QPoint AboutDialog::centred_position(const QRect& available, const QSize& size)
{
    return {available.left() + metadata::floor_div(available.width() - size.width(), 2),
            available.top() + metadata::floor_div(available.height() - size.height(), 2)};
}

void AboutDialog::build(const QStringList& icon_dirs)
{
    setObjectName(QStringLiteral("about_dialog"));
    setWindowTitle(soravel::tr(QStringLiteral("About Soravel")));
    setModal(true);
    setFixedWidth(DIALOG_WIDTH);
    setStyleSheet(STYLE_SHEET);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(36, 36, 36, 28);
    column->setSpacing(0);

    m_icon = new QLabel(content);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setAlignment(Qt::AlignHCenter);
    // The label joins the layout with or without a picture, so icon_label() is valid even when no
    // icon was found.
    if (const QString path = find_icon(icon_dirs); !path.isEmpty()) {
        const QPixmap pixmap(path);
        // An existing file that cannot be decoded gives a null pixmap, and the label then stays
        // empty. The longer side becomes 96 and the other follows: 128 x 64 turns into 96 x 48.
        if (!pixmap.isNull())
            m_icon->setPixmap(
                pixmap.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    column->addWidget(m_icon);

    column->addSpacing(18);
    auto* word_mark =
        centred_label(QStringLiteral("Soravel"), QStringLiteral("word_mark"), content);
    // The style sheet sets size and weight for this label but no family, so the family has to come
    // from this font.
    QFont word_font(DISPLAY_FAMILY, 36, QFont::DemiBold);
    word_mark->setFont(word_font);
    column->addWidget(word_mark);

    column->addSpacing(8);
    auto* tagline = centred_label(soravel::tr(QStringLiteral("• Tanda Display")),
                                  QStringLiteral("tagline"), content);
    // Starts from a copy of the label's own font so that its family is kept; the letter spacing
    // has no counterpart in the style sheet above.
    QFont tagline_font = tagline->font();
    tagline_font.setPointSize(11);
    tagline_font.setWeight(QFont::DemiBold);
    tagline_font.setLetterSpacing(QFont::AbsoluteSpacing, 3.0);
    tagline->setFont(tagline_font);
    column->addWidget(tagline);

    column->addSpacing(20);
    // Style sheets have no line height for labels; the rich-text engine has.
    const QString description = soravel::tr(QStringLiteral(
        "The tanda display for your milonga. Soravel puts the song playing right now on a screen "
        "the whole floor can see — so every dancer knows the tanda."));
    auto* body = centred_label(QStringLiteral("<div style=\"line-height:160%;\">%1</div>")
                                   .arg(description.toHtmlEscaped()),
                               QStringLiteral("description"), content);
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    column->addWidget(body);

    column->addSpacing(22);
    m_version = new QPushButton(content);
    m_version->setObjectName(QStringLiteral("version_button"));
    m_version->setCursor(Qt::PointingHandCursor);
    // This first text must agree with m_showing_version, which starts as true; otherwise the first
    // click would appear to do nothing.
    m_version->setText(
        soravel::fill(soravel::tr(QStringLiteral("Version {0}")), {QString::fromUtf8(VERSION)}));
    connect(m_version, &QPushButton::clicked, this, &AboutDialog::toggle_version);
    column->addWidget(m_version, 0, Qt::AlignHCenter);

    column->addSpacing(14);
    auto* site =
        centred_label(link_html(WEB_ADDRESS, WEB_TEXT,
                                QStringLiteral("color:#e8b765; text-decoration:underline;")),
                      QStringLiteral("site_link"), content);
    site->setTextFormat(Qt::RichText);
    // Lets the label open the link itself. Without it a click would just emit linkActivated, which
    // nothing here is connected to.
    site->setOpenExternalLinks(true);
    column->addWidget(site);

    outer->addWidget(content);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("footer"));
    // Without this the footer's own background from the style sheet is not painted.
    footer->setAttribute(Qt::WA_StyledBackground, true);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);

    auto* credits = new QVBoxLayout;
    credits->setContentsMargins(0, 0, 0, 0);
    credits->setSpacing(3);
    auto* author = new QLabel(credit_line(), footer);
    author->setObjectName(QStringLiteral("credit_line"));
    credits->addWidget(author);
    // The discography's licence asks for its author to be named wherever the data ships.
    auto* discography =
        new QLabel(soravel::tr(QStringLiteral(
                       "Discography: “Tango Discographies” by Sean Ericson (MIT licence)")),
                   footer);
    // Shares its object name with the label above so that one style rule covers both; a lookup by
    // that name therefore matches two labels.
    discography->setObjectName(QStringLiteral("credit_line"));
    discography->setWordWrap(true);
    credits->addWidget(discography);
    auto* contact = new QLabel(link_html(CONTACT_ADDRESS, CONTACT_TEXT,
                                         QStringLiteral("color:#7a7060; text-decoration:none;")),
                               footer);
    contact->setObjectName(QStringLiteral("contact_link"));
    contact->setTextFormat(Qt::RichText);
    contact->setOpenExternalLinks(true);
    credits->addWidget(contact);
    row->addLayout(credits, 1);

    row->addStretch();
    auto* close = new QPushButton(soravel::tr(QStringLiteral("Close")), footer);
    close->setObjectName(QStringLiteral("close_button"));
    // Return closes the card even though the version button comes earlier in the layout.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(close, 0, Qt::AlignVCenter);

    outer->addWidget(footer);

    // Must come after the last widget is added and before centring, because centre_on_screen()
    // reads size().
    adjustSize();
    centre_on_screen();
}

// The flag is flipped first and the text chosen from its new value, so the first click goes from
// version to build and the second one back.
void AboutDialog::toggle_version()
{
    m_showing_version = !m_showing_version;
    if (m_showing_version) {
        m_version->setText(soravel::fill(soravel::tr(QStringLiteral("Version {0}")),
                                         {QString::fromUtf8(VERSION)}));
    } else {
        m_version->setText(
            soravel::fill(soravel::tr(QStringLiteral("build {0}")), {QString::fromUtf8(BUILD)}));
    }
}

// Prefers the screen the parent's window is on, then the primary screen. With no screen at all the
// dialog stays where it is.
void AboutDialog::centre_on_screen()
{
    const QScreen* screen = nullptr;
    // The parent may be a widget nested inside a window, so the screen is asked of its top-level
    // window.
    if (const QWidget* parent = parentWidget())
        screen = parent->window()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available geometry leaves out areas such as a menu bar or dock, so the card is centred
    // in the space that can really be used.
    move(centred_position(screen->availableGeometry(), size()));
}

} // namespace soravel::gui
