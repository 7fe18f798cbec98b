#pragma once

#include "soravel/config.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QTimer>

class QSplitter;
class QWidget;

namespace soravel::gui {

// A saved window rectangle made safe for the screens connected now: at least the minimum size,
// at most its screen's size, and inside a screen (centred on the primary one when it overlaps
// none). Pure arithmetic, no display needed.
QRect sanitize_geometry(const QRect& saved, const QList<QRect>& available, const QRect& primary,
                        int min_width, int min_height);

// Restores a top-level window's saved rectangle under `key` of the configuration's `windows`
// table at once, then saves it back (debounced 400 ms, and on close, hide and quit). A child of
// the window, so it lives exactly as long as it.
class WindowPersister : public QObject {
    Q_OBJECT
public:
    static constexpr int DEBOUNCE_MS = 400;

    WindowPersister(QWidget* window, QString key, Config& config, QSize minimum);

    // Stores the window's rectangle when it changed and saves the configuration.
    void flush();
    QTimer& timer() { return m_timer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QString m_key;
    Config& m_config;
    QTimer m_timer;
};

WindowPersister* persist_window(QWidget* window, const QString& key, Config& config,
                                QSize minimum = QSize(240, 160));

// Restores a splitter's pane sizes under `key` of the `splitters` table (or the defaults) and
// saves them 400 ms after the handle stops moving.
void persist_splitter(QSplitter* splitter, const QString& key, Config& config,
                      const QList<int>& defaults = {});

} // namespace soravel::gui
