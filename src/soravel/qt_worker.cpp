#include "soravel/qt_worker.h"

#include "soravel/logging_setup.h"

#include <QThread>

#include <exception>
#include <utility>

namespace soravel {

OneShotWorker::OneShotWorker(Call call) : m_call(std::move(call)) {}

void OneShotWorker::run()
{
    QVariant result;
    try {
        if (m_call)
            result = m_call();
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        qCDebug(lcWorker).noquote() << "background call failed:" << message;
        Q_EMIT failed(message);
        return;
    } catch (...) {
        const QString message = QStringLiteral("unknown error in a background task");
        qCDebug(lcWorker).noquote() << "background call failed:" << message;
        Q_EMIT failed(message);
        return;
    }
    Q_EMIT finished(result);
}

QThread* run_in_background(OneShotWorker::Call call, QObject* context, FinishedHandler on_finished,
                           FailedHandler on_failed, QObject* parent)
{
    auto* worker = new OneShotWorker(std::move(call));
    auto* thread = new QThread(parent);
    // A worker cannot be a child of the thread object (they live on different threads), so the
    // thread disposes of it instead, on its own side, as it finishes.
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &OneShotWorker::run);

    // The thread object itself lives on the calling thread, so it can stand in for a context.
    if (context == nullptr)
        context = thread;
    if (on_finished) {
        QObject::connect(
            worker, &OneShotWorker::finished, context,
            [handler = std::move(on_finished)](const QVariant& result) { handler(result); },
            Qt::QueuedConnection);
    }
    if (on_failed) {
        QObject::connect(
            worker, &OneShotWorker::failed, context,
            [handler = std::move(on_failed)](const QString& message) { handler(message); },
            Qt::QueuedConnection);
    }
    thread->start();
    return thread;
}

} // namespace soravel
