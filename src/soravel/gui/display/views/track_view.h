#pragma once

#include "soravel/models.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;

namespace soravel {
class AppBus;
struct Config;
} // namespace soravel

namespace soravel::gui {

// The central text block of the display: title, orchestra, genre, singers and year of the
// recording now playing, or one of the two welcome forms. Every line is sized from one common
// scale fitted to the pane, so a long title shrinks the whole block rather than itself alone.
class TrackView : public QWidget {
    Q_OBJECT
public:
    // Reference point sizes of the five lines at scale 1.
    static constexpr int TITLE_PT = 46;
    static constexpr int ORCHESTRA_PT = 36;
    static constexpr int GENRE_PT = 24;
    static constexpr int SINGERS_PT = 32;
    static constexpr int YEAR_PT = 22;
    static constexpr int MIN_PT = 8;

    explicit TrackView(AppBus& bus, QWidget* parent = nullptr);

    void update_track(const ResolvedTrack& track);
    void show_cortina(const ResolvedTrack& track);
    void set_welcome_content(const QString& venue, const QString& milonga_name,
                             const QString& dj_name, bool show_credits);
    void set_welcome_text(const QString& text, bool show_credits);
    void prime(const AppBus& bus);
    void set_config(const Config* config);
    void set_zoom(int pct);
    int zoom() const { return m_zoom; }

    // The labels, top to bottom, for tests and screenshots.
    QLabel* title_label() const { return m_title; }
    QLabel* orchestra_label() const { return m_orchestra; }
    QLabel* genre_label() const { return m_genre; }
    QLabel* singers_label() const { return m_singers; }
    QLabel* year_label() const { return m_year; }

    // Recomputes every line's font for the current size, texts and zoom.
    void refit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The five texts of one content change, top to bottom.
    struct Lines {
        QString title;
        QString orchestra;
        QString genre;
        QString singers;
        QString year;
    };

    void show_lines(const Lines& lines, Qt::TextFormat title_format, Qt::TextFormat rest_format);
    QList<QLabel*> labels() const;

    const Config* m_config = nullptr;
    int m_zoom = 100;
    QLabel* m_title = nullptr;
    QLabel* m_orchestra = nullptr;
    QLabel* m_genre = nullptr;
    QLabel* m_singers = nullptr;
    QLabel* m_year = nullptr;
};

// One line with the DJ's name along the bottom of the display.
class DjNameView : public QWidget {
    Q_OBJECT
public:
    explicit DjNameView(AppBus& bus, QWidget* parent = nullptr);

    void set_name(const QString& name);
    QLabel* label() const { return m_label; }
    void refit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_label = nullptr;
};

} // namespace soravel::gui
