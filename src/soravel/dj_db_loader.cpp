#include "soravel/dj_db_loader.h"

#include "soravel/logging_setup.h"
#include "soravel/qt_worker.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QVariant>

#include <utility>

namespace soravel {

DjDbLoader::DjDbLoader(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<DjLookupPtr>("soravel::DjLookupPtr");
}

DjDbLoader::~DjDbLoader()
{
    stop();
}

void DjDbLoader::start(DjLookupBuilder builder)
{
    if (m_stopped || !builder)
        return;
    if (m_busy) {
        m_pending = std::move(builder);
        return;
    }
    launch(std::move(builder));
}

void DjDbLoader::stop()
{
    m_stopped = true;
    disconnect(this, &DjDbLoader::loaded, nullptr, nullptr);
    disconnect(this, &DjDbLoader::error, nullptr, nullptr);
    m_pending = nullptr;
    m_busy = false;
    ++m_generation;
    retire_thread();
}

void DjDbLoader::launch(DjLookupBuilder builder)
{
    m_busy = true;
    const std::uint64_t generation = ++m_generation;
    m_thread = run_in_background(
        [builder = std::move(builder)]() -> QVariant {
            DjLookupPtr lookup = builder();
            return lookup ? QVariant::fromValue(std::move(lookup)) : QVariant();
        },
        this, [this, generation](const QVariant& result) { on_finished(generation, result); },
        [this, generation](const QString& message) { on_failed(generation, message); }, this);
}

void DjDbLoader::on_finished(std::uint64_t generation, const QVariant& result)
{
    if (generation != m_generation)
        return;
    settle();
    Q_EMIT loaded(result.value<DjLookupPtr>());
    relaunch();
}

void DjDbLoader::on_failed(std::uint64_t generation, const QString& message)
{
    if (generation != m_generation)
        return;
    settle();
    Q_EMIT error(message);
    relaunch();
}

void DjDbLoader::settle()
{
    m_busy = false;
    retire_thread();
}

void DjDbLoader::relaunch()
{
    // A receiver of loaded or error may have stopped the loader.
    if (m_stopped || !m_pending)
        return;
    launch(std::exchange(m_pending, nullptr));
}

void DjDbLoader::retire_thread()
{
    QThread* thread = std::exchange(m_thread, nullptr);
    if (thread == nullptr)
        return;
    thread->quit();
    if (thread->wait(QDeadlineTimer(THREAD_WAIT_MS))) {
        delete thread;
        return;
    }
    // The build is one blocking call that cannot be interrupted. Destroying its thread now would
    // abort the process, so the thread is cut loose from the loader and deletes itself once the
    // call returns; its result goes nowhere, as the loader no longer listens for it.
    qCWarning(lcWorker) << "DJ lookup build still running after" << THREAD_WAIT_MS
                        << "ms; abandoning it";
    thread->setParent(nullptr);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
}

} // namespace soravel
