#pragma once

#include "soravel/listeners/base.h"

#include <chrono>
#include <memory>

// A listener whose runs only wait to be stopped: it is "running" for as long as a test needs.
class IdleWorker : public soravel::ListenerWorker {
protected:
    void run() override
    {
        while (wait(std::chrono::seconds(10))) {
        }
    }
};

class IdleListener : public soravel::BaseListener {
public:
    explicit IdleListener(const QString& name) : BaseListener(name) {}

protected:
    std::unique_ptr<soravel::ListenerWorker> create_worker() override
    {
        return std::make_unique<IdleWorker>();
    }
};
