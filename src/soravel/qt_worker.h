#pragma once

#include <QObject>
#include <QVariant>

#include <functional>

class QThread;

namespace soravel {

// Runs one blocking call on the thread it has been moved to and reports the outcome by signal.
// Created without parent so that it can be moved; a fresh worker is made for every call.
class OneShotWorker : public QObject {
    Q_OBJECT
public:
    using Call = std::function<QVariant()>;

    explicit OneShotWorker(Call call);

public Q_SLOTS:
    // Never lets an exception out: an error becomes `failed` with its text.
    void run();

Q_SIGNALS:
    // The call's result; an invalid QVariant when the call had nothing to return.
    void finished(const QVariant& result);
    void failed(const QString& message);

private:
    Call m_call;
};

using FinishedHandler = std::function<void(const QVariant& result)>;
using FailedHandler = std::function<void(const QString& message)>;

// Runs `call` on a fresh thread and returns that thread at once, already started. The handlers are
// invoked by queued delivery on the thread of `context` (normally the GUI thread), after the call
// has returned; they are dropped if `context` is destroyed first, and either may be empty. Without
// a context they run on the calling thread, as long as the returned thread object exists.
//
// The thread owns its worker and does not end by itself: it idles after the call until its owner
// quits it. The owner must quit it and wait for it before deleting it, since a QThread destroyed
// while running takes the process down.
QThread* run_in_background(OneShotWorker::Call call, QObject* context,
                           FinishedHandler on_finished = {}, FailedHandler on_failed = {},
                           QObject* parent = nullptr);

} // namespace soravel
