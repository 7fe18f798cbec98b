#pragma once

#include "soravel/models.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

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
    bool has_image() const { return !m_source.isNull(); }
    const QImage& source_image() const { return m_source; }
    QString cached_file() const { return m_cached_file; }
    QLabel* image_label() const { return m_label; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The photo chosen for the track's orchestra (picked anew only when the signature changes).
    QImage orchestra_image(const ResolvedTrack& track);
    void rescale();

    const Config* m_config = nullptr;
    QImage m_source;
    QLabel* m_label = nullptr;
    QGraphicsOpacityEffect* m_effect = nullptr;
    QString m_signature;
    QString m_cached_file;
};

} // namespace soravel::gui
