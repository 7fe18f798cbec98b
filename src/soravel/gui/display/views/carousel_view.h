#pragma once

#include "soravel/models.h"

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QPaintDevice;

namespace soravel {
class AppBus;
}

namespace soravel::gui {

// One line of text placed in the carousel pane: left end of its advance and its baseline.
struct CarouselText {
    QString text;
    QFont font;
    QColor colour;
    int x = 0;
    int baseline = 0;
};

// One entry of the strip: its marker drawn at the strip's marker baseline, then its label.
struct CarouselItem {
    QString marker;
    QString label;
    int distance = 0; // from the current slot, 0–3
    QFont label_font;
    QColor colour;
    int marker_x = 0;
    int label_x = 0;
    int label_baseline = 0;
};

// Everything the carousel paints, worked out from the state and the pane size alone, so the
// geometry can be checked without reading pixels.
struct CarouselLayout {
    QSize size;
    std::optional<CarouselText> welcome; // set only when there is no tanda state
    std::array<int, 4> point_sizes{};    // strip fonts by distance
    QFont separator_font;
    int gap = 0;
    int total_width = 0;
    int strip_y = 0;
    int start_x = 0;
    int marker_baseline = 0;
    std::vector<CarouselItem> items;
    std::optional<CarouselText> counter;
    std::optional<CarouselText> last_tanda_line;
};

// The strip label of a genre of the carousel output.
QString carousel_label(const QString& genre, const QString& closing_message);

// Lays the carousel out in a pane of the given size; metrics come from the device when given,
// otherwise from the screen. The strip and its lines are centred in the width the margins leave.
CarouselLayout carousel_layout(const std::optional<TandaState>& state, bool last_tanda,
                               const QString& closing_message, const QSize& size,
                               const QPaintDevice* device = nullptr,
                               const QMargins& strip_margins = {});

// The horizontal margins that keep the strip clear of a pane lying over one end of the carousel
// (the clock in its corner): the side the obstacle's centre is on loses the width it covers.
QMargins strip_margins_beside(const QRect& carousel, const QRect& obstacle);

// The strip of the tanda cycle across the top of the display, with the song counter and the
// "Last tanda" marker. Painted by hand so every size follows the pane height.
class CarouselView : public QWidget {
    Q_OBJECT
public:
    static inline const QString DEFAULT_CLOSING_MESSAGE = QStringLiteral("Thank you");
    static inline const QString WELCOME_LINE = QStringLiteral("Soravel Display Application");

    explicit CarouselView(AppBus& bus, QWidget* parent = nullptr);

    void update_state(const std::optional<TandaState>& state);
    void prime(const AppBus& bus);
    void set_closing_message(const QString& text);
    void set_last_tanda(bool on);
    void set_strip_margins(const QMargins& margins);
    QMargins strip_margins() const { return m_strip_margins; }

    const std::optional<TandaState>& state() const { return m_state; }
    bool last_tanda() const { return m_last_tanda; }
    QString closing_message() const { return m_closing_message; }

    // The layout of the current state at the current size.
    CarouselLayout current_layout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<TandaState> m_state;
    bool m_last_tanda = false;
    QString m_closing_message;
    QMargins m_strip_margins;
};

} // namespace soravel::gui
