#include "soravel/gui/display/views/artwork_view.h"

#include "metadata/filetags.h"
#include "metadata/similarity.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QRandomGenerator>
#include <QResizeEvent>

#include <algorithm>
#include <array>

namespace soravel::gui {

namespace {

// The opacity a pane starts with, before a Config says otherwise.
constexpr double INITIAL_OPACITY = 0.3;

bool is_image_suffix(const QString& suffix)
{
    static const std::array<QString, 5> EXTENSIONS = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("webp"), QStringLiteral("gif"),
    };
    const QString lower = suffix.toLower();
    return std::find(EXTENSIONS.begin(), EXTENSIONS.end(), lower) != EXTENSIONS.end();
}

enum class Source { Orchestra, Track };

// Unknown preference values fall back to the default order rather than showing nothing.
QList<Source> sources_for(const QString& preference)
{
    if (preference == u"disabled")
        return {};
    if (preference == u"orchestra")
        return {Source::Orchestra};
    if (preference == u"track")
        return {Source::Track};
    if (preference == u"track_orchestra")
        return {Source::Track, Source::Orchestra};
    return {Source::Orchestra, Source::Track};
}

QImage embedded_cover(const ResolvedTrack& track)
{
    if (track.file_path.isEmpty())
        return {};
    try {
        const std::optional<QByteArray> bytes = metadata::read_cover_art(track.file_path);
        if (!bytes || bytes->isEmpty())
            return {};
        return QImage::fromData(*bytes);
    } catch (...) {
        // A broken picture is simply no picture: the dancers never see an error.
        return {};
    }
}

} // namespace

QString normalize_artwork_name(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    bool pending_space = false;
    for (const QChar ch : decomposed) {
        const char16_t code = ch.unicode();
        if (code > 0x7f)
            continue; // accents and other non-ASCII marks fall away without splitting a word
        char16_t lower = code;
        if (lower >= u'A' && lower <= u'Z')
            lower = static_cast<char16_t>(lower - u'A' + u'a');
        const bool word_char = (lower >= u'a' && lower <= u'z') || (lower >= u'0' && lower <= u'9');
        if (!word_char) {
            pending_space = true;
            continue;
        }
        if (pending_space && !out.isEmpty())
            out.append(QLatin1Char(' '));
        pending_space = false;
        out.append(QChar(lower));
    }
    return out;
}

QString artwork_group_key(const QString& file_name)
{
    QString key = normalize_artwork_name(QFileInfo(file_name).completeBaseName());
    // "Name 2", "Name 3" … are further photos of "Name"; a name that is only a number stays.
    qsizetype end = key.size();
    qsizetype digits_start = end;
    while (digits_start > 0 && key.at(digits_start - 1).isDigit())
        --digits_start;
    if (digits_start < end && digits_start > 0 && key.at(digits_start - 1) == u' ')
        key.truncate(digits_start - 1);
    return key.trimmed();
}

QStringList find_orchestra_images(const QString& images_dir, const QString& orchestra,
                                  double threshold)
{
    if (images_dir.isEmpty() || orchestra.isEmpty())
        return {};
    const QFileInfo dir_info(images_dir);
    if (!dir_info.exists() || !dir_info.isDir())
        return {};
    const QString query = normalize_artwork_name(orchestra);
    if (query.isEmpty())
        return {};

    QFileInfoList entries =
        QDir(images_dir)
            .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::NoSort);
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.filePath() < b.filePath(); });

    QStringList keys;
    QHash<QString, QStringList> groups;
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || !is_image_suffix(entry.suffix()))
            continue;
        const QString key = artwork_group_key(entry.fileName());
        auto it = groups.find(key);
        if (it == groups.end()) {
            keys.append(key);
            it = groups.insert(key, {});
        }
        it->append(entry.filePath());
    }
    if (keys.isEmpty())
        return {};

    const metadata::ChoiceSet choices(keys);
    const std::optional<metadata::ScoredChoice> best =
        metadata::extract_one(query, choices, metadata::Scorer::WRatio);
    if (!best || best->score < threshold)
        return {};
    return groups.value(keys.at(best->index));
}

ArtworkView::ArtworkView(AppBus& bus, QWidget* parent) : QWidget(parent)
{
    m_label = new QLabel(this);
    m_label->setScaledContents(false);
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_label->hide();
    m_effect = new QGraphicsOpacityEffect(m_label);
    m_effect->setOpacity(INITIAL_OPACITY);
    m_label->setGraphicsEffect(m_effect);

    connect(&bus, &AppBus::track_resolved, this, &ArtworkView::update_from_track);
    connect(&bus, &AppBus::cortina_detected, this, &ArtworkView::clear);
    connect(&bus, &AppBus::display_cleared, this, &ArtworkView::clear);
}

void ArtworkView::prime(const AppBus& bus)
{
    if (!bus.last_track() || bus.last_track_is_cortina())
        clear();
    else
        update_from_track(*bus.last_track());
}

void ArtworkView::set_config(const Config* config)
{
    m_config = config;
    if (m_config)
        set_opacity(m_config->display.bg_opacity);
    reset_cache();
}

void ArtworkView::reset_cache()
{
    m_signature.clear();
    m_cached_file.clear();
}

void ArtworkView::set_opacity(int pct)
{
    m_effect->setOpacity(std::clamp(pct, 0, 100) / 100.0);
}

double ArtworkView::opacity() const
{
    return m_effect->opacity();
}

void ArtworkView::clear()
{
    m_source = QImage();
    m_label->clear();
    m_label->hide();
}

void ArtworkView::update_from_track(const ResolvedTrack& track)
{
    if (!m_config) {
        clear();
        return;
    }
    QImage image;
    for (const Source source : sources_for(m_config->display.artwork_source)) {
        image = source == Source::Orchestra ? orchestra_image(track) : embedded_cover(track);
        if (!image.isNull())
            break;
    }
    if (image.isNull()) {
        clear();
        return;
    }
    m_source = image;
    rescale();
    m_label->show();
}

QImage ArtworkView::orchestra_image(const ResolvedTrack& track)
{
    const QString& images_dir = m_config->display.orchestra_images_dir;
    const QString signature =
        images_dir % QLatin1Char('\n') % normalize_artwork_name(track.orchestra);
    const bool keep =
        signature == m_signature && !m_cached_file.isEmpty() && QFileInfo::exists(m_cached_file);
    if (!keep) {
        // Only a new orchestra or folder picks again, so a tanda keeps one photo throughout.
        const QStringList found = find_orchestra_images(images_dir, track.orchestra);
        m_signature = signature;
        m_cached_file = found.isEmpty()
                            ? QString()
                            : found.at(QRandomGenerator::global()->bounded(found.size()));
    }
    if (m_cached_file.isEmpty())
        return {};
    return QImage(m_cached_file);
}

void ArtworkView::rescale()
{
    const int w = width();
    const int h = height();
    if (m_source.isNull() || w <= 0 || h <= 0)
        return;
    const QImage scaled = m_source.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_label->setPixmap(QPixmap::fromImage(scaled));
    m_label->setGeometry((w - scaled.width()) / 2, (h - scaled.height()) / 2, scaled.width(),
                         scaled.height());
}

void ArtworkView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rescale();
}

} // namespace soravel::gui
