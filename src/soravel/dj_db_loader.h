#pragma once

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>

class QThread;
class QVariant;

namespace soravel::metadata {
class DjLookup;
}

namespace soravel {

// The DJ application's metadata lookup travels whole between threads; null means "nothing built".
using DjLookupPtr = std::shared_ptr<metadata::DjLookup>;
// Builds the lookup; runs on a background thread, so it may only touch what it captured.
using DjLookupBuilder = std::function<DjLookupPtr()>;

// Builds the DJ application's lookup off the GUI thread, one build at a time. Requests that arrive
// during a build collapse into one further build with the newest builder.
class DjDbLoader : public QObject {
    Q_OBJECT
public:
    // How long the GUI thread waits for a build thread to wind down.
    static constexpr int THREAD_WAIT_MS = 3000;

    explicit DjDbLoader(QObject* parent = nullptr);
    // Stops the loader; see stop().
    ~DjDbLoader() override;

    void start(DjLookupBuilder builder);

    // Detaches every receiver, drops the pending builder and abandons a build in flight. The loader
    // stays silent for good: later start() calls are ignored. A build whose blocking call outlives
    // the bounded wait is left to finish on its own; its thread deletes itself when it does.
    void stop();

    bool is_busy() const { return m_busy; }
    bool has_pending() const { return static_cast<bool>(m_pending); }

Q_SIGNALS:
    void loaded(std::shared_ptr<soravel::metadata::DjLookup> lookup);
    void error(const QString& message);

private:
    void launch(DjLookupBuilder builder);
    void on_finished(std::uint64_t generation, const QVariant& result);
    void on_failed(std::uint64_t generation, const QString& message);
    void settle();
    void relaunch();
    void retire_thread();

    QThread* m_thread = nullptr;
    bool m_busy = false;
    DjLookupBuilder m_pending;
    bool m_stopped = false;
    // Identifies the build in flight, so that a result queued by an abandoned build is ignored.
    std::uint64_t m_generation = 0;
};

} // namespace soravel

Q_DECLARE_METATYPE(soravel::DjLookupPtr)
