#pragma once

// A reactor source whose reads the test answers one by one.

#include "base/async/completer.h"
#include "shared/emoji/reactions.h"

#include <deque>

namespace kavru::emoji::test {

class ScriptedReactors final : public ReactorSource {
public:
    QCoro::Task<Tallies> reactors() override {
        ++reads;
        pending.emplace_back();
        auto waiting = pending.back().future();
        co_return co_await std::move(waiting);
    }
    int reads = 0;
    std::deque<Completer<Tallies>> pending;
};

}  // namespace kavru::emoji::test
