#pragma once

#include "base/channels/messenger.h"

#include <memory>

namespace kavru {

// Two messenger ends linked in one process: what one end sends arrives at
// the handlers of the other. The host owns one pair for the life of the
// process, keeps `host()` and hands `app()` to the application library;
// tests link two channels the same way.
//
// Deliveries and answers are queued to the main thread (the thread of the
// application object), so handlers never run inside `send` and never on a
// foreign thread. The pair must outlive every use of its two ends; queued
// deliveries that outlive the pair are dropped safely.
class LinkedMessengers {
public:
    LinkedMessengers();
    ~LinkedMessengers();
    LinkedMessengers(const LinkedMessengers&) = delete;
    LinkedMessengers& operator=(const LinkedMessengers&) = delete;

    const KavruMessenger* host() const { return &ends_[0]; }
    const KavruMessenger* app() const { return &ends_[1]; }

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    KavruMessenger ends_[2];
};

}  // namespace kavru
