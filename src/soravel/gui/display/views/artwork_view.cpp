#include "soravel/gui/display/views/artwork_view.h"

#include "metadata/filetags.h"
#include "metadata/similarity.h"
#include "soravel/app_bus.h"
#include "soravel/config.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QScreen>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <mutex>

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

const QString ORCHESTRA_SOURCE = QStringLiteral("orchestra");
const QString TRACK_SOURCE = QStringLiteral("track");

// Unknown preference values fall back to the default order rather than showing nothing.
QStringList sources_for(const QString& preference)
{
    if (preference == u"disabled")
        return {};
    if (preference == u"orchestra")
        return {ORCHESTRA_SOURCE};
    if (preference == u"track")
        return {TRACK_SOURCE};
    if (preference == u"track_orchestra")
        return {TRACK_SOURCE, ORCHESTRA_SOURCE};
    return {ORCHESTRA_SOURCE, TRACK_SOURCE};
}

QImage decode(QImageReader& reader, const QSize& bound)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A camera photo is many times the screen: decoding it whole costs time and memory for
    // nothing, so the reader scales it down while it decodes.
    if (bound.isValid() && size.isValid() &&
        (size.width() > bound.width() || size.height() > bound.height()))
        reader.setScaledSize(size.scaled(bound, Qt::KeepAspectRatio));
    return reader.read();
}

QImage embedded_cover(const QString& file_path, const QSize& bound)
{
    if (file_path.isEmpty())
        return {};
    try {
        const std::optional<QByteArray> bytes = metadata::read_cover_art(file_path);
        if (!bytes || bytes->isEmpty())
            return {};
        return decode_image(*bytes, bound);
    } catch (...) {
        // A broken picture is simply no picture: the dancers never see an error.
        return {};
    }
}

// The photo for the request's orchestra: the one chosen before while the signature holds and the
// file still loads, else a random one of the group that loads.
QImage orchestra_photo(const ArtworkRequest& request, ArtworkResult& result)
{
    const QString signature =
        request.images_dir % QLatin1Char('\n') % normalize_artwork_name(request.orchestra);
    QStringList failed;
    if (signature == request.signature && !request.cached_file.isEmpty() &&
        QFileInfo::exists(request.cached_file)) {
        QImage image = decode_image(request.cached_file, request.bound);
        if (!image.isNull()) {
            result.signature = signature;
            result.cached_file = request.cached_file;
            return image;
        }
        failed << request.cached_file;
    }
    // Only a new orchestra or folder picks again, so a tanda keeps one photo throughout.
    QStringList found = find_orchestra_images(request.images_dir, request.orchestra);
    for (const QString& path : std::as_const(failed))
        found.removeAll(path);
    result.signature = signature;
    result.cached_file.clear();
    while (!found.isEmpty()) {
        const QString pick = found.takeAt(QRandomGenerator::global()->bounded(found.size()));
        QImage image = decode_image(pick, request.bound);
        if (!image.isNull()) {
            result.cached_file = pick;
            return image;
        }
        // One unreadable file must not cost the orchestra its picture for the whole evening.
    }
    return {};
}

} // namespace

QImage decode_image(const QString& path, const QSize& bound)
{
    QImageReader reader(path);
    return decode(reader, bound);
}

QImage decode_image(const QByteArray& bytes, const QSize& bound)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return decode(reader, bound);
}

ArtworkResult load_artwork(const ArtworkRequest& request)
{
    ArtworkResult result{{}, request.signature, request.cached_file};
    for (const QString& source : request.sources) {
        result.image = source == ORCHESTRA_SOURCE
                           ? orchestra_photo(request, result)
                           : embedded_cover(request.file_path, request.bound);
        if (!result.image.isNull())
            break;
    }
    return result;
}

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

    // Hidden files are left out: macOS leaves "._Name.jpg" beside every photo copied to a foreign
    // disk, which groups with "Name.jpg" but holds no picture.
    QFileInfoList entries =
        QDir(images_dir)
            .entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.filePath() < b.filePath(); });

    QStringList keys;
    QHash<QString, QStringList> groups;
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || entry.fileName().startsWith(u'.') ||
            !is_image_suffix(entry.suffix()))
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

// The way back from a background read to the view: cut when the view goes, so that a read
// finishing late never touches a destroyed widget.
struct ArtworkView::Delivery {
    std::mutex mutex;
    ArtworkView* view = nullptr;
};

ArtworkView::ArtworkView(AppBus& bus, QWidget* parent)
    : QWidget(parent), m_delivery(std::make_shared<Delivery>())
{
    m_delivery->view = this;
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

ArtworkView::~ArtworkView()
{
    const std::lock_guard lock(m_delivery->mutex);
    m_delivery->view = nullptr;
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
    ++m_generation;
    m_loading = false;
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
    ArtworkRequest request;
    request.sources = sources_for(m_config->display.artwork_source);
    request.images_dir = m_config->display.orchestra_images_dir;
    request.orchestra = track.orchestra;
    request.file_path = track.file_path;
    request.signature = m_signature;
    request.cached_file = m_cached_file;
    if (const QScreen* shown_on = screen())
        request.bound = shown_on->geometry().size() * shown_on->devicePixelRatio();

    const quint64 generation = ++m_generation;
    m_loading = true;
    // Folder listing, tag reading and decoding touch the disk (perhaps a slow network share):
    // never on the GUI thread, which paints the clock meanwhile.
    QThreadPool::globalInstance()->start(
        [request = std::move(request), generation, delivery = m_delivery] {
            const ArtworkResult result = load_artwork(request);
            const std::lock_guard lock(delivery->mutex);
            if (ArtworkView* view = delivery->view)
                QMetaObject::invokeMethod(
                    view, [view, generation, result] { view->apply(generation, result); },
                    Qt::QueuedConnection);
        });
}

void ArtworkView::apply(quint64 generation, const ArtworkResult& result)
{
    if (generation != m_generation)
        return; // a newer track or a clear came first
    m_loading = false;
    m_signature = result.signature;
    m_cached_file = result.cached_file;
    if (result.image.isNull()) {
        m_source = QImage();
        m_label->clear();
        m_label->hide();
        return;
    }
    m_source = result.image;
    rescale();
    m_label->show();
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
