#pragma once

// What the call controller needs of the call signalling, in the shape it
// uses, and its binding to the signalling service.

#include "base/bytes/bytes.h"
#include "base/stream/observable.h"
#include "base/stream/stream.h"
#include "core/settings/local_audio_prefs.h"
#include "core/calls/call_session.h"
#include "core/calls/call_signaling_service.h"
#include "core/calls/room_media_port.h"
#include "features/voice/voice_share.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>

namespace kavru::calls {

class CallSignals {
public:
    virtual ~CallSignals() = default;
    // False when the peer has no device to ring.
    virtual QCoro::Task<bool> sendInvite(QString callId, QString conversationId, QString peerUserId, SecureBytes seed,
                                         bool video) = 0;
    virtual QCoro::Task<void> sendOwnKey(QString callId, QString conversationId, int64_t peerDeviceId,
                                         QString peerUserId, SecureBytes seed) = 0;
    // Throws, with nothing written, while the realtime socket is down.
    virtual void sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                                 CallControlType type) = 0;
    virtual Subscription listenCallSignals(Stream<CallSignalEvent>::Listener listener) = 0;
    virtual Stream<CallControlEvent>& controls() = 0;
    // Call ids the service refused to ring.
    virtual Stream<QString>& refusals() = 0;
};

// The output volume and the per-person volumes a call plays its room at.
struct CallPlayback {
    Observable<double>& outputVolume;
    LocalAudioPrefs& audioPrefs;
};

// Makes the share runner of each lease the call takes.
class CallShareRunners {
public:
    virtual ~CallShareRunners() = default;
    virtual std::unique_ptr<voice::ShareRunner> runnerFor(CallLease& lease) = 0;
};

// The share runner of a call that holds no room: it lists nothing and
// starts nothing.
class RoomlessShareRunner final : public voice::ShareRunner {
public:
    QCoro::Task<voice::LocalShareState> askForBox(voice::LocalShareState share) override;
    QCoro::Task<voice::LocalShareState> enumerateMonitors(voice::LocalShareState share) override;
    Subscription followPictures(const voice::LocalShareState& share,
                                std::function<void(const voice::SharePictures&)> listener) override;
    QCoro::Task<voice::LocalShareState> start(voice::LocalShareState share, QString sourceId,
                                              voice::ShareQuality quality, bool sound) override;
    QCoro::Task<voice::LocalShareState> switchMonitor(voice::LocalShareState share, QString sourceId) override;
    QCoro::Task<voice::LocalShareState> changeQuality(voice::LocalShareState share,
                                                      voice::ShareQuality quality) override;
    QCoro::Task<voice::LocalShareState> setSound(voice::LocalShareState share, bool on) override;
    QCoro::Task<voice::LocalShareState> stop(voice::LocalShareState share) override;
};

class SignalingServiceCallSignals final : public CallSignals {
public:
    explicit SignalingServiceCallSignals(CallSignalingService& service) : service_(service) {}
    QCoro::Task<bool> sendInvite(QString callId, QString conversationId, QString peerUserId, SecureBytes seed,
                                 bool video) override {
        return service_.sendInvite(std::move(callId), std::move(conversationId), std::move(peerUserId), std::move(seed),
                                   video);
    }
    QCoro::Task<void> sendOwnKey(QString callId, QString conversationId, int64_t peerDeviceId, QString peerUserId,
                                 SecureBytes seed) override {
        return service_.sendOwnKey(std::move(callId), std::move(conversationId), peerDeviceId, std::move(peerUserId),
                                   std::move(seed));
    }
    void sendCallControl(const QString& callId, const QString& conversationId, const QString& toUser,
                         CallControlType type) override {
        service_.sendCallControl(callId, conversationId, toUser, type);
    }
    Subscription listenCallSignals(Stream<CallSignalEvent>::Listener listener) override {
        return service_.listenCallSignals(std::move(listener));
    }
    Stream<CallControlEvent>& controls() override { return service_.controls(); }
    Stream<QString>& refusals() override { return service_.refusals(); }

private:
    CallSignalingService& service_;
};

}  // namespace kavru::calls
