#pragma once

#include "soravel/models.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QGraphicsOpacityEffect;

namespace soravel {
class AppBus;
struct Config;
} // namespace soravel

namespace soravel::gui {

// File and orchestra names reduced to ASCII lower-case words for matching.
QString normalize_artwork_name(const QString& text);
// The group key of an image file name: normalised stem without a trailing index ("x 2" → "x").
QString artwork_group_key(const QString& file_name);
// Every image file of the group that best matches the orchestra, or none below the threshold.
QStringList find_orchestra_images(const QString& images_dir, const QString& orchestra,
                                  double threshold = 82.0);

// Decodes an image file, or image bytes, at most as large as `bound` (aspect ratio kept; an
// invalid bound decodes at full size). Null when the data is not a readable image.
QImage decode_image(const QString& path, const QSize& bound);
QImage decode_image(const QByteArray& bytes, const QSize& bound);

// What choosing a picture for one track needs, copied so that it can run off the GUI thread.
struct ArtworkRequest {
    QStringList sources; // "orchestra" and "track", in the order to try
    QString images_dir;
    QString orchestra;
    QString file_path;
    QString signature; // the orchestra choice made before: its signature and file
    QString cached_file;
    QSize bound; // the screen the picture is shown on, in device pixels
};

struct ArtworkResult {
    QImage image;      // null: no picture
    QString signature; // the orchestra choice to keep for the next track
    QString cached_file;
};

// Picks and decodes the picture: file access and decoding only, safe on any thread. An orchestra
// photo that does not load (a damaged file, a stray copy) is passed over for another of its group.
ArtworkResult load_artwork(const ArtworkRequest& request);

// A picture for the recording now playing: an orchestra photo from the DJ's folder or the cover
// art embedded in the audio file. Empty when there is none, so the panes beneath show through.
class ArtworkView : public QWidget {
    Q_OBJECT
public:
    explicit ArtworkView(AppBus& bus, QWidget* parent = nullptr);

    void prime(const AppBus& bus);
    void set_config(const Config* config);
    void reset_cache();
    void set_opacity(int pct);
    void clear();
    void update_from_track(const ResolvedTrack& track);

    double opacity() const;
    // True while a picture is being read in the background.
    bool loading() const { return m_loading; }
    bool has_image() const { return !m_source.isNull(); }
    const QImage& source_image() const { return m_source; }
    QString cached_file() const { return m_cached_file; }
    QLabel* image_label() const { return m_label; }

    ~ArtworkView() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Delivery;

    void apply(quint64 generation, const ArtworkResult& result);
    void rescale();

    const Config* m_config = nullptr;
    QImage m_source;
    QLabel* m_label = nullptr;
    QGraphicsOpacityEffect* m_effect = nullptr;
    QString m_signature;
    QString m_cached_file;
    // Every update and clear counts up; a picture read for an older one is thrown away.
    quint64 m_generation = 0;
    bool m_loading = false;
    std::shared_ptr<Delivery> m_delivery;
};

} // namespace soravel::gui
