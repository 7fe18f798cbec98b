#pragma once

#include <QObject>

class QSocketNotifier;

namespace soravel {

// Turns SIGTERM and SIGINT (a desktop log-out, Ctrl+C in a terminal) into a Qt signal on the GUI
// thread, so they take the same orderly shutdown as closing the window. One per process; a no-op
// where the platform has no such signals.
class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;

Q_SIGNALS:
    void termination_requested(int signal_number);

private:
    void on_readable();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace soravel
