#pragma once

// The player of a call's sounds, as the call engine drives it.

#include "core/calls/call_texts.h"

#include <QCoroTask>
#include <QString>

namespace kavru::calls {

// Plays the call's sounds; no operation ever fails.
class CallTones {
public:
    virtual ~CallTones() = default;
    virtual QCoro::Task<void> ring(QString callId) = 0;
    virtual QCoro::Task<void> stopRing(QString callId) = 0;
    virtual QCoro::Task<void> ringback(bool video) = 0;
    virtual QCoro::Task<void> stopRingback() = 0;
    virtual QCoro::Task<void> play(CallTone tone) = 0;
    virtual QCoro::Task<void> settle() = 0;
    virtual QCoro::Task<void> release() = 0;
};

}  // namespace kavru::calls
