/*
 * Runs the user's single voice session: joining, leaving, loss and rejoin, the microphone,
 * hearing, camera and share, and the frame keys. Views, streams and timers all feed in events,
 * whose handlers may overlap at their waits, so they capture the lease, ledger or channel they
 * began with and compare it afterwards. A join takes a lease on a room and adopts it; `teardown`
 * gives it back and starts a new key ledger. Results go out as whole states, usually a copy of the
 * current one with a few fields changed.
 */
#include "features/voice/voice_channel_bloc.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/log/error_text.h"
#include "base/log/log.h"
#include "core/settings/token_storage.h"

#include <algorithm>
#include <utility>

namespace kavru::voice {

namespace {

constexpr std::string_view kVoiceBlocLog = "voice";

// "<user id>:<device id>" with an integer device id, else nothing.
std::optional<std::pair<QString, int64_t>> voiceBlocIdentity(const QString& identity) {
    // The split is at the first colon: "u1:7" gives user "u1" and device 7, while "u1", "u1:" and
    // "u1:7:x" give nothing.
    const qsizetype colon = identity.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    bool ok = false;
    const int64_t device = identity.mid(colon + 1).toLongLong(&ok);
    if (!ok) return std::nullopt;
    return std::pair<QString, int64_t>{identity.left(colon), device};
}

VoiceChannelState voiceBlocConnecting(const VoiceChannelJoinRequested& event) {
    // Starting from a blank state drops the earlier session's refusal, share, camera and
    // reconnecting flag.
    VoiceChannelState next;
    next.status = VoiceChannelStatus::connecting;
    next.channelId = event.channelId;
    next.channelName = event.channelName;
    next.serverId = event.serverId;
    next.serverName = event.serverName;
    next.isMuted = event.muted;
    next.isDeafened = event.deafened;
    return next;
}

VoiceChannelState voiceBlocClosed(const VoiceChannelState& session) {
    // The channel and server are kept so the closed session can still be named; everything else
    // returns to its default.
    VoiceChannelState next;
    next.status = VoiceChannelStatus::closed;
    next.channelId = session.channelId;
    next.channelName = session.channelName;
    next.serverId = session.serverId;
    next.serverName = session.serverName;
    return next;
}

}  // namespace

// Events run concurrently because a leave, a key or a lost connection must be handled while a join
// is still waiting. The handlers are registered before the streams are subscribed, so the first
// event from a stream finds its handler.
VoiceChannelBloc::VoiceChannelBloc(Collaborators c, std::function<bool()> frameEncryption, SeedMaker seeds,
                                   calls::VoiceKeyLedger::SeedRatchet ratchet)
    : Bloc(VoiceChannelState{}, BlocEvents::concurrent),
      rooms_(c.rooms),
      signals_(c.signalling),
      occupants_(c.occupants),
      socket_(c.socket),
      devices_(c.devices),
      calls_(c.calls),
      directory_(c.directory),
      shareRunners_(c.shareRunners),
      signedIn_(c.signedIn),
      outputVolume_(c.outputVolume),
      audioPrefs_(c.audioPrefs),
      clock_(c.clock),
      frameEncryption_(std::move(frameEncryption)),
      seeds_(std::move(seeds)),
      ratchet_(std::move(ratchet)),
      ledger_(std::make_shared<calls::VoiceKeyLedger>(ratchet_)) {
    on<VoiceChannelJoinRequested>([this](const VoiceChannelJoinRequested& e) { return join(e); });
    on<VoiceChannelLeaveRequested>([this](const auto&) { return leave(); });
    on<VoiceChannelMuteToggled>([this](const auto&) { return toggleMute(); });
    on<VoiceChannelDeafenToggled>([this](const auto&) { return toggleDeafen(); });
    on<VoiceChannelCameraToggled>([this](const auto&) { return toggleCamera(); });
    on<VoiceChannelRosterObserved>([this](const VoiceChannelRosterObserved& e) { return rosterObserved(e.channelId); });
    on<VoiceChannelKeyReceived>([this](const VoiceChannelKeyReceived& e) { return keyReceived(e.key); });
    on<VoiceChannelConnectionLost>([this](const auto&) { return connectionLost(); });
    on<VoiceChannelClosedByServer>([this](const VoiceChannelClosedByServer& e) { return closedByServer(e.channelId); });
    on<VoiceChannelChannelsNarrowed>([this](const VoiceChannelChannelsNarrowed& e) { return channelsNarrowed(e); });
    on<VoiceChannelMonitorsRequested>([this](const auto&) { return listMonitors(); });
    on<VoiceChannelShareBoxRequested>([this](const VoiceChannelShareBoxRequested& e) { return shareBox(e); });
    on<VoiceChannelShareRequested>([this](const VoiceChannelShareRequested& e) { return startShare(e); });
    on<VoiceChannelShareSoundRequested>(
        [this](const VoiceChannelShareSoundRequested& e) { return shareSound(e.sound); });
    on<VoiceChannelShareMonitorRequested>(
        [this](const VoiceChannelShareMonitorRequested& e) { return switchMonitor(e.sourceId); });
    on<VoiceChannelShareQualityRequested>(
        [this](const VoiceChannelShareQualityRequested& e) { return changeQuality(e.quality); });
    on<VoiceChannelShareStopRequested>([this](const auto&) { return stopShare(); });
    on<VoiceChannelDisconnectedByModerator>(
        [this](const VoiceChannelDisconnectedByModerator& e) { return disconnectedByModerator(e.order); });
    on<VoiceChannelMovedByModerator>(
        [this](const VoiceChannelMovedByModerator& e) { return movedByModerator(e.order); });
    // Handlers that return no task contain no wait, so they need no check that the session changed
    // halfway.
    on<VoiceChannelSocketStateChanged>(
        [this](const VoiceChannelSocketStateChanged& e) { socketStateChanged(e.connected); });
    on<VoiceChannelRejoinWindowEnded>([this](const auto&) { rejoinWindowEnded(); });
    on<VoiceChannelCallRoomJoined>([this](const auto&) { return callRoomJoined(); });
    on<VoiceChannelRotateNow>([this](const auto&) { return rotateNow(); });
    on<VoiceChannelRotationApply>([this](const auto&) { return rotationApply(); });
    on<VoiceChannelShareRefusalExpired>([this](const auto&) { shareRefusalExpired(); });
    on<VoiceChannelSharePicturesArrived>(
        [this](const VoiceChannelSharePicturesArrived& e) { picturesArrived(e.pictures); });
    on<VoiceChannelReconnectingChanged>(
        [this](const VoiceChannelReconnectingChanged& e) { reconnectingChanged(e.reconnecting); });
    on<VoiceChannelRoomEnded>([this](const VoiceChannelRoomEnded& e) { return roomEnded(e.ending); });
    on<VoiceChannelLeaseEnded>([this](const VoiceChannelLeaseEnded& e) { return leaseEnded(e); });
    on<VoiceChannelRoomRestarted>([this](const VoiceChannelRoomRestarted& e) { return roomRestarted(e.lease); });

    // The guard goes into each callback by value, so a callback that runs after the controller is
    // gone can find that out without touching `this`.
    auto guard = lifetime_.guard();
    subscriptions_ += occupants_.changes().listen([this, guard](const QString& channelId) {
        if (guard.alive()) add(VoiceChannelRosterObserved{channelId});
    });
    subscriptions_ += signals_.keys().listen([this, guard](const calls::VoiceKeyEvent& key) {
        if (!guard.alive()) return;
        // The stream only lends the event, so the seed is cloned. The shared pointer lets the
        // handler keep that one copy across its waits.
        add(VoiceChannelKeyReceived{std::make_shared<const calls::VoiceKeyEvent>(
            calls::VoiceKeyEvent{key.channelId, key.fromUser, key.fromDevice, key.seed.clone(), key.keyVersion})});
    });
    subscriptions_ += socket_.connectedChanges().listen([this, guard](bool connected) {
        if (guard.alive()) add(VoiceChannelSocketStateChanged{connected});
    });
    subscriptions_ += signals_.closedChannels().listen([this, guard](const QString& channelId) {
        if (guard.alive()) add(VoiceChannelClosedByServer{channelId});
    });
    subscriptions_ += rooms_.callTookRoom().listen([this, guard](std::monostate) {
        if (guard.alive()) add(VoiceChannelCallRoomJoined{});
    });
    subscriptions_ += signals_.moderationOrders().listen([this, guard](const calls::VoiceModerationOrder& order) {
        if (!guard.alive()) return;
        if (const auto* move = std::get_if<calls::VoiceMoveOrder>(&order)) {
            add(VoiceChannelMovedByModerator{*move});
        } else if (const auto* disconnect = std::get_if<calls::VoiceDisconnectOrder>(&order)) {
            add(VoiceChannelDisconnectedByModerator{*disconnect});
        }
    });
}

VoiceChannelBloc::~VoiceChannelBloc() {
    // Closing happens here, while the members that the closing touches still exist.
    close();
}

// Timers and subscriptions stop first so that nothing adds events to a closing controller. No
// leave frame goes out from here; that is `teardown`'s part.
void VoiceChannelBloc::onClose() {
    socketDownTimer_.cancel();
    rejoinTimer_.cancel();
    shareRefusalTimer_.cancel();
    gatherTimer_.cancel();
    applyTimer_.cancel();
    settleTimer_.cancel();
    subscriptions_.cancelAll();
    leaseSubscriptions_.cancelAll();
    // The lambda takes both pointers as parameters because a coroutine keeps its parameters in its
    // own frame, while captures would die with the temporary lambda at the first suspension.
    if (auto volumes = std::exchange(volumes_, nullptr)) {
        // The lease stays held (closing gives no room back); the volumes
        // keep it until they are disposed.
        spawn(
            [](std::shared_ptr<calls::ParticipantVolumes> held,
               std::shared_ptr<calls::ChannelLease> room) -> QCoro::Task<> {
                auto disposing = held->dispose();
                co_await std::move(disposing);
                (void)room;
            }(std::move(volumes), lease_),
            "voice volumes dispose");
    }
    notices_.close();
}

// A lost session counts whether or not a rejoin is still possible, so leaving or joining from it
// goes through `teardown`. Out and closed do not count, as no room is held then.
bool VoiceChannelBloc::inSession() const {
    const auto s = status();
    return s == VoiceChannelStatus::connecting || s == VoiceChannelStatus::inChannel || s == VoiceChannelStatus::lost;
}

QStringList VoiceChannelBloc::othersIn(const std::vector<social::VoiceOccupant>& occupants) const {
    QStringList others;
    for (const auto& occupant : occupants) {
        // A user in the channel from two devices is listed once, in roster order. While the own id
        // is unknown it compares as an empty string, so no real user is left out.
        if (occupant.userId != ownUserId_.value_or(QString()) && !others.contains(occupant.userId))
            others.push_back(occupant.userId);
    }
    return others;
}

QStringList VoiceChannelBloc::botsIn(const std::vector<social::VoiceOccupant>& occupants) const {
    QStringList bots;
    for (const auto& occupant : occupants) {
        if (occupant.isBot && occupant.userId != ownUserId_.value_or(QString()) && !bots.contains(occupant.userId))
            bots.push_back(occupant.userId);
    }
    return bots;
}

// The own user is included here, unlike in `othersIn` and `botsIn`.
calls::OccupantKinds VoiceChannelBloc::kindsOf(const std::vector<social::VoiceOccupant>& occupants) const {
    calls::OccupantKinds kinds;
    for (const auto& occupant : occupants) {
        QStringList& list = occupant.isBot ? kinds.bots : kinds.people;
        if (!list.contains(occupant.userId)) list.push_back(occupant.userId);
    }
    return kinds;
}

void VoiceChannelBloc::emitRefused(VoiceJoinRefusal refusal, const QString& channelId) {
    // The refusal replaces the whole state, which puts the session out. The `refuse` helper in
    // `join` instead keeps the running session and only adds the refusal to it.
    VoiceChannelState refused;
    refused.refusal = refusal;
    refused.refusedChannelId = channelId;
    emitState(std::move(refused));
}

// Joining and leaving.

QCoro::Task<> VoiceChannelBloc::join(VoiceChannelJoinRequested event) {
    const auto guard = lifetime_.guard();
    // Asking again for the current channel does nothing unless the session was lost. While
    // `joining_` is set, requests for other channels are dropped too, not queued.
    if ((state().isIn(event.channelId) && status() != VoiceChannelStatus::lost) || joining_) co_return;
    const auto refuse = [this, &event](VoiceJoinRefusal refusal) {
        auto next = state();
        next.refusal = refusal;
        next.refusedChannelId = event.channelId;
        emitState(std::move(next));
    };
    // Both refusals come before anything is torn down, so a user in channel A who is refused
    // channel B stays in A.
    if (!frameEncryption_()) {
        refuse(VoiceJoinRefusal::noFrameEncryption);
        co_return;
    }
    if (calls_.isOnCall()) {
        refuse(VoiceJoinRefusal::onCall);
        co_return;
    }
    // This is set before the first wait, because a second request could otherwise start its own
    // join during that wait.
    joining_ = true;
    try {
        auto steps = joinSteps(std::move(event));
        co_await guarded(guard, std::move(steps));
    } catch (const OwnerGone&) {
        // The controller no longer exists, so the write to `joining_` below must not be reached.
        throw;
    } catch (...) {
        log::warning(kVoiceBlocLog, QStringLiteral("voice join stopped: ") + log::errorText(std::current_exception()));
    }
    joining_ = false;
}

QCoro::Task<> VoiceChannelBloc::joinSteps(VoiceChannelJoinRequested event) {
    const auto guard = lifetime_.guard();
    const QString channel = event.channelId;
    // The old session ends completely before the new one shows. For a rejoin, `teardown` also
    // clears the rejoin window, so its timer cannot disturb this attempt.
    if (inSession()) {
        auto ending = teardown();
        co_await guarded(guard, std::move(ending));
    }
    emitState(voiceBlocConnecting(event));
    // Both parts matter: the user may have left, or a different channel may be connecting by now.
    const auto stillJoining = [this, &channel] {
        return status() == VoiceChannelStatus::connecting && state().channelId == channel;
    };

    auto askingUser = signedIn_.getUserId();
    const auto userId = co_await guarded(guard, std::move(askingUser));
    auto askingDevice = signedIn_.getDeviceId();
    const auto deviceId = co_await guarded(guard, std::move(askingDevice));
    // The two lookups above wait, so the attempt may be over; a lease already in place means a
    // room was taken meanwhile.
    if (!stillJoining() || lease_) co_return;
    if (!userId || userId->isEmpty() || !deviceId) {
        const QString missing = !userId || userId->isEmpty() ? QStringLiteral("user") : QStringLiteral("device");
        log::debug(kVoiceBlocLog, QStringLiteral("voice join to channel ") + channel +
                                      QStringLiteral(" failed: no signed-in ") + missing);
        emitRefused(VoiceJoinRefusal::failed, channel);
        co_return;
    }
    ownUserId_ = *userId;
    // `teardown` replaces `ledger_`, so this copy ties the rest of the join to the keys it started
    // with.
    const auto ledger = ledger_;
    // The seed must be in the ledger before the room is asked for, since the room receives both
    // the seed and its version.
    ledger->useOwnSeed(seeds_());
    const auto lease =
        rooms_.joinChannel(channel, ledger->ownVersion(), kindsOf(occupants_.occupantsOf(channel)), *ledger->ownSeed());
    // The lease is adopted before it is up, so that a leave, a takeover or a loss during
    // connecting can already find it and end it.
    adopt(lease);

    try {
        auto rising = lease->up();
        co_await guarded(guard, std::move(rising));
    } catch (const OwnerGone&) {
        throw;
    } catch (const calls::LeaseEnded&) {
        // Nothing is left to do: whoever released the lease deals with the state, and for other
        // endings `watchLeaseEnd` adds an event.
        co_return;
    } catch (...) {
        // Another handler has already dropped this lease, so its failure must not overwrite the
        // newer state.
        if (lease_ != lease) co_return;
        VoiceJoinRefusal refusal = VoiceJoinRefusal::failed;
        try {
            // Throwing again inside the catch-all recovers the type, so the lease check and the
            // clean-up are written once for all failures.
            throw;
        } catch (const calls::VoiceChannelFullException&) {
            refusal = VoiceJoinRefusal::full;
        } catch (const calls::VoiceChannelGoneException&) {
            refusal = VoiceJoinRefusal::gone;
        } catch (...) {
            log::debug(kVoiceBlocLog, QStringLiteral("voice join to channel ") + channel + QStringLiteral(" failed: ") +
                                          log::errorText(std::current_exception()));
        }
        // A QCoro task starts running when called, so `lease_` is already empty when the refused
        // state goes out, though the release may still be under way.
        spawn(disconnectRoom(), "voice room disconnect");
        emitRefused(refusal, channel);
        co_return;
    }
    if (lease_ != lease) co_return;
    // Deafen and mute are applied before the join frame is sent and before the status becomes
    // inChannel, so the user does not enter the channel audibly and go quiet afterwards.
    if (event.deafened) {
        auto deafening = lease->setDeafened(true);
        co_await guarded(guard, std::move(deafening));
        if (lease_ != lease) co_return;
    }
    if (event.muted) {
        auto muting = lease->setMuted(true);
        const bool muted = co_await guarded(guard, std::move(muting));
        if (lease_ != lease) co_return;
        // The state takes the lease's answer, not the request, so it shows what the microphone
        // really does.
        auto next = state();
        next.isMuted = muted;
        emitState(std::move(next));
    }
    // The room is already up at this point, so a join frame that fails to send does not undo the
    // session.
    try {
        signals_.sendJoin(channel);
    } catch (...) {}
    auto in = state();
    in.status = VoiceChannelStatus::inChannel;
    emitState(std::move(in));

    const auto occupants = occupants_.occupantsOf(channel);
    // Until the own user has been listed once, absence from the roster means that the list is
    // late, not that the user was dropped.
    ownPlace_ = OwnPlace::notYetSeen;
    const bool listed = std::any_of(occupants.begin(), occupants.end(),
                                    [this](const social::VoiceOccupant& o) { return o.userId == *ownUserId_; });
    if (listed) ownPlace_ = OwnPlace::onRoster;
    // A moderator's mute already on the list holds from the first moment:
    // the list may have changed while the room came up, and no later change
    // need come.
    auto muting = applyServerMute(occupants);
    co_await guarded(guard, std::move(muting));
    // The status is checked as well as the lease, because both the sound check and the key
    // hand-out assume a channel that is still joined.
    if (lease_ != lease || status() != VoiceChannelStatus::inChannel) co_return;
    lease->checkUnlockedSound(kindsOf(occupants));
    // The first hand-out takes the people and bots present now; later changes come through
    // `rosterObserved`.
    auto handing = distribute(ledger->joined(othersIn(occupants), botsIn(occupants)));
    co_await guarded(guard, std::move(handing));
}

// Ties the session to one lease: its share runner, its volumes and its streams are all replaced
// together, and `disconnectRoom` drops them together.
void VoiceChannelBloc::adopt(std::shared_ptr<calls::ChannelLease> lease) {
    lease_ = lease;
    shareRunner_ = shareRunners_.runnerFor(*lease);
    volumes_ = std::make_shared<calls::ParticipantVolumes>(lease->volumeView(), outputVolume_, audioPrefs_);
    // Without this the previous lease's streams would keep adding events to the new session.
    leaseSubscriptions_.cancelAll();
    auto guard = lifetime_.guard();
    leaseSubscriptions_ += lease->reconnecting().listen([this, guard](bool flag) {
        if (guard.alive()) add(VoiceChannelReconnectingChanged{flag});
    });
    // The callback hangs on the lease's own stream, so a strong pointer in it would have the lease
    // keep itself alive.
    std::weak_ptr<calls::ChannelLease> weak = lease;
    leaseSubscriptions_ += lease->restarted().listen([this, guard, weak](std::monostate) {
        if (auto held = weak.lock(); held && guard.alive()) add(VoiceChannelRoomRestarted{held});
    });
    // A share that ends from the room's side takes the same path as the user's Stop, so the state
    // is cleared in one place.
    leaseSubscriptions_ += lease->localShareEnded().listen([this, guard](std::monostate) {
        if (guard.alive()) add(VoiceChannelShareStopRequested{});
    });
    spawn(watchLeaseEnd(std::move(lease)), "voice lease end");
}

QCoro::Task<> VoiceChannelBloc::watchLeaseEnd(std::shared_ptr<calls::ChannelLease> lease) {
    const auto guard = lifetime_.guard();
    auto ending = lease->ended();
    const calls::LeaseEnd end = co_await guarded(guard, std::move(ending));
    // A release is the controller's own doing and needs no answer. Other endings carry their lease
    // along, so that `leaseEnded` can tell an old lease from the current one.
    if (end.kind == calls::LeaseEndKind::released || isClosed()) co_return;
    add(VoiceChannelLeaseEnded{std::move(lease), end});
}

// Ends the session's resources in a fixed order but emits nothing: the status stays as it was
// until the caller emits what follows, such as out, closed or connecting.
QCoro::Task<> VoiceChannelBloc::teardown() {
    const auto guard = lifetime_.guard();
    socketDownTimer_.cancel();
    cancelRejoin();
    resetRotation();
    // Stopping the share needs the room, so it comes before the disconnect. A failed stop does not
    // keep the user in the channel.
    if (shareRunner_ && lease_ && state().isSharing()) {
        const auto runner = shareRunner_;
        try {
            auto stopping = runner->stop(state().share);
            co_await guarded(guard, std::move(stopping));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
    }
    // A session becomes lost through a `teardown` that ran under its earlier status and tried the
    // leave frame then, so a lost one does not send it again.
    if (state().channelId && status() != VoiceChannelStatus::lost) {
        try {
            signals_.sendLeave(*state().channelId);
        } catch (...) {}
    }
    auto disconnecting = disconnectRoom();
    co_await guarded(guard, std::move(disconnecting));
    // Handlers still waiting on the old keys compare ledgers and stop, even when the next session
    // is in the same channel.
    ledger_ = std::make_shared<calls::VoiceKeyLedger>(ratchet_);
}

QCoro::Task<> VoiceChannelBloc::disconnectRoom() {
    // The members are emptied before the first wait. An overlapping call then finds nothing to
    // release, and waiting handlers see at once that their lease is no longer current.
    auto lease = std::exchange(lease_, nullptr);
    auto volumes = std::exchange(volumes_, nullptr);
    shareRunner_.reset();
    pictures_.cancel();
    leaseSubscriptions_.cancelAll();
    // The volumes' end and the release are owed whatever happens to the
    // controller meanwhile: nothing here touches it after a wait.
    if (volumes) {
        // The volumes work on the lease's view, so they end before the lease is released.
        auto disposing = volumes->dispose();
        co_await std::move(disposing);
    }
    if (!lease) co_return;
    try {
        auto releasing = lease->release();
        co_await std::move(releasing);
    } catch (...) {}
}

QCoro::Task<> VoiceChannelBloc::leave() {
    const auto guard = lifetime_.guard();
    // A closed session was already torn down when it closed, so leaving it only dismisses what is
    // shown.
    if (status() == VoiceChannelStatus::closed) {
        emitState(VoiceChannelState{});
        co_return;
    }
    if (!inSession()) co_return;
    auto ending = teardown();
    co_await guarded(guard, std::move(ending));
    emitState(VoiceChannelState{});
}

// Waits until the session is really out. Unlike adding the leave event alone, it lets the caller
// go on knowing that `teardown` has finished.
QCoro::Task<> VoiceChannelBloc::leaveSession() {
    const auto guard = lifetime_.guard();
    if (status() == VoiceChannelStatus::out) co_return;
    Completer<void> left;
    // Listening starts before the event is added, so an out state emitted straight away is not
    // missed. The second status check then spares the wait.
    const Subscription watching = stream().listen([left](const VoiceChannelState& next) mutable {
        if (next.status == VoiceChannelStatus::out) left.complete();
    });
    add(VoiceChannelLeaveRequested{});
    if (status() == VoiceChannelStatus::out) co_return;
    auto waiting = left.future();
    co_await guarded(guard, std::move(waiting));
}

QCoro::Task<> VoiceChannelBloc::leaseEnded(VoiceChannelLeaseEnded event) {
    const auto guard = lifetime_.guard();
    // An ending that belongs to an earlier lease must not end the session that followed it.
    if (!lease_ || event.lease != lease_) co_return;
    switch (event.end.kind) {
    // A room taken over leads to plain out, with no rejoin window and no closed state to dismiss.
    case calls::LeaseEndKind::taken:
        if (inSession()) {
            auto ending = teardown();
            co_await guarded(guard, std::move(ending));
            emitState(VoiceChannelState{});
        }
        break;
    // A lost room joins the same path as a lost socket, so it can open a rejoin window too.
    case calls::LeaseEndKind::lost: {
        auto losing = connectionLost();
        co_await guarded(guard, std::move(losing));
        break;
    }
    case calls::LeaseEndKind::closed: {
        auto closing = roomEnded(event.end.ending);
        co_await guarded(guard, std::move(closing));
        break;
    }
    case calls::LeaseEndKind::released:
        break;
    }
}

QCoro::Task<> VoiceChannelBloc::roomEnded(calls::RoomEnding ending) {
    const auto guard = lifetime_.guard();
    if (!inSession()) co_return;
    // The state is copied before the wait, because the closed state needs the channel's name and
    // server afterwards.
    const VoiceChannelState session = state();
    auto tearing = teardown();
    co_await guarded(guard, std::move(tearing));
    // Only a deleted room leaves a closed session to show; for other endings, such as being
    // ejected, the user is simply out.
    emitState(ending == calls::RoomEnding::roomDeleted ? voiceBlocClosed(session) : VoiceChannelState{});
}

QCoro::Task<> VoiceChannelBloc::channelsNarrowed(VoiceChannelChannelsNarrowed event) {
    const auto guard = lifetime_.guard();
    // A list for another server says nothing about this session's channel and is ignored.
    if (!inSession() || state().serverId != event.serverId || !state().channelId) co_return;
    const auto listed = event.channelNames.find(*state().channelId);
    // Absence from the list ends the session. With channels a and b listed, a session in c is
    // ejected, while one in a stays and takes a's listed name.
    if (listed == event.channelNames.end()) {
        auto ending = roomEnded(calls::RoomEnding::ejected);
        co_await guarded(guard, std::move(ending));
        co_return;
    }
    if (state().channelName == listed->second) co_return;
    auto next = state();
    next.channelName = listed->second;
    emitState(std::move(next));
}

QCoro::Task<> VoiceChannelBloc::callRoomJoined() {
    const auto guard = lifetime_.guard();
    // This ends only the wait for a rejoin, since the call now has the room. A session that still
    // holds a lease is not touched here.
    if (status() != VoiceChannelStatus::lost || !state().isReconnecting) co_return;
    auto ending = teardown();
    co_await guarded(guard, std::move(ending));
    emitState(VoiceChannelState{});
}

// Frame keys.

QCoro::Task<> VoiceChannelBloc::rosterObserved(QString channelId) {
    const auto guard = lifetime_.guard();
    if (status() != VoiceChannelStatus::inChannel || state().channelId != channelId || !ownUserId_) co_return;
    const auto lease = lease_;
    const auto ledger = ledger_;
    const auto occupants = occupants_.occupantsOf(channelId);
    const bool listed = std::any_of(occupants.begin(), occupants.end(),
                                    [this](const social::VoiceOccupant& o) { return o.userId == *ownUserId_; });
    // Becomes true on the own user's return after a drop. Listed, absent, listed moves `ownPlace_`
    // through onRoster, dropped and onRoster, and only the third observation is a phantom.
    bool phantom = false;
    if (listed) {
        phantom = ownPlace_ == OwnPlace::dropped;
        ownPlace_ = OwnPlace::onRoster;
    } else if (ownPlace_ != OwnPlace::notYetSeen) {
        ownPlace_ = OwnPlace::dropped;
    }
    // The channel id alone is not enough: a quick leave and rejoin gives the same id with a
    // different lease and ledger.
    const auto stillHere = [this, &lease, &ledger, &channelId] {
        return status() == VoiceChannelStatus::inChannel && state().channelId == channelId && lease_ == lease &&
               ledger_ == ledger;
    };

    // A moderator's mute is applied before the sound check and the keys, so it does not wait for
    // the device lookups in `distribute`.
    auto muting = applyServerMute(occupants);
    co_await guarded(guard, std::move(muting));
    if (!stillHere()) co_return;
    if (lease) lease->checkUnlockedSound(kindsOf(occupants));

    auto changing = ledger->rosterChanged(othersIn(occupants), botsIn(occupants));
    auto plan = co_await guarded(guard, std::move(changing));
    if (!stillHere()) co_return;
    // This is read before the hand-out waits, so it belongs to the roster change just worked out.
    const bool departed = ledger->departed();
    auto handing = distribute(std::move(plan));
    co_await guarded(guard, std::move(handing));
    if (!stillHere()) co_return;
    // Those who left still hold the current seed, so it must be replaced. The current plan goes
    // out first, so newcomers need not wait for the rotation.
    if (departed) scheduleRotation();
    // The returning user's keys are handed out once more, from a plan made for this case.
    if (phantom) {
        auto again = distribute(ledger->phantomDeparture());
        co_await guarded(guard, std::move(again));
    }
}

// Carries out a key plan in order: install the own key, put back remote keys, then send the own
// seed to whole users and to single devices.
QCoro::Task<> VoiceChannelBloc::distribute(calls::VoiceKeyPlan plan) {
    const auto guard = lifetime_.guard();
    const auto ledger = ledger_;
    if (!state().channelId || !ledger->ownSeed() || !ownUserId_ || plan.isEmpty()) co_return;
    const QString channel = *state().channelId;
    const QString own = *ownUserId_;
    if (plan.ownChanged && lease_) {
        const auto lease = lease_;
        // The lease takes ownership of the bytes it is given, so it gets a clone and the ledger
        // keeps its seed for sending.
        auto installing = lease->setOwnKey(ledger->ownSeed()->clone(), plan.keyVersion);
        co_await guarded(guard, std::move(installing));
        if (ledger_ != ledger) co_return;
    }
    for (const auto& key : plan.reinstall) {
        const calls::VoiceRemoteKey* held = ledger->remoteKeyOf(key.identity);
        // The plan may have aged during the wait. If the ledger has since taken a newer key for
        // this identity, putting the planned one back would undo it.
        if (!held || !(*held == key) || !voiceBlocIdentity(key.identity) || !lease_) continue;
        lease_->setRemoteKey(key.identity, key.seed, key.keyVersion);
    }
    std::vector<calls::VoiceKeyDevice> recipients;
    for (const QString& user : plan.sendToUsers) {
        // The own user is left out of both lists, so the seed is not sent to the user's other
        // devices either.
        if (user == own) continue;
        // A failed lookup skips that user alone; the others still receive the seed.
        try {
            auto listing = devices_.deviceIdsOf(user);
            const auto devices = co_await guarded(guard, std::move(listing));
            for (const int64_t device : devices) recipients.emplace_back(device, user);
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
    }
    for (const QString& identity : plan.sendToDevices) {
        const auto parsed = voiceBlocIdentity(identity);
        if (!parsed || parsed->first == own) continue;
        recipients.emplace_back(parsed->second, parsed->first);
    }
    // The device lookups may have outlasted the session, and a seed from an old ledger must not go
    // out.
    if (recipients.empty() || ledger_ != ledger || !ledger->ownSeed()) co_return;
    try {
        auto sending = signals_.sendKey(channel, plan.keyVersion, std::move(recipients), ledger->ownSeed()->clone());
        co_await guarded(guard, std::move(sending));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
}

// Sends the own seed to the plan's single devices and installs nothing. `rotateNow` depends on
// this: the new seed has to travel before it is used in the room.
QCoro::Task<> VoiceChannelBloc::sendToDevices(calls::VoiceKeyPlan plan) {
    const auto guard = lifetime_.guard();
    const auto ledger = ledger_;
    if (!state().channelId || !ledger->ownSeed() || !ownUserId_) co_return;
    std::vector<calls::VoiceKeyDevice> recipients;
    for (const QString& identity : plan.sendToDevices) {
        const auto parsed = voiceBlocIdentity(identity);
        if (!parsed || parsed->first == *ownUserId_) continue;
        recipients.emplace_back(parsed->second, parsed->first);
    }
    if (recipients.empty()) co_return;
    try {
        auto sending =
            signals_.sendKey(*state().channelId, plan.keyVersion, std::move(recipients), ledger->ownSeed()->clone());
        co_await guarded(guard, std::move(sending));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
}

QCoro::Task<> VoiceChannelBloc::keyReceived(std::shared_ptr<const calls::VoiceKeyEvent> key) {
    const auto guard = lifetime_.guard();
    // Keys are taken while still connecting, not just in the channel, since others may send theirs
    // before the join has finished.
    if (!inSession() || state().channelId != key->channelId) co_return;
    const QString identity = key->identity();
    // The ledger decides whether the key counts, and the room gets what the ledger accepted rather
    // than the raw event.
    const auto accepted = ledger_->remoteKey(identity, key->keyVersion, key->seed);
    if (accepted && lease_) lease_->setRemoteKey(identity, accepted->seed, accepted->keyVersion);
    // The arrival can make the ledger name devices that need the own seed; an empty plan sends
    // nothing.
    auto sending = sendToDevices(ledger_->keyLanded(identity));
    co_await guarded(guard, std::move(sending));
}

// Bundles departures into few rotations. Three people leaving while one is gathering cause a
// single new seed; a fourth who leaves while it is being applied already received that seed, so
// another round is noted.
void VoiceChannelBloc::scheduleRotation() {
    switch (rotationPhase_) {
    case RotationPhase::idle: {
        rotationPhase_ = RotationPhase::gathering;
        auto guard = lifetime_.guard();
        gatherTimer_ = clock_.singleShot(kRotationGatherMs, [this, guard] {
            if (guard.alive()) add(VoiceChannelRotateNow{});
        });
        break;
    }
    case RotationPhase::gathering:
        break;
    case RotationPhase::applying:
        rotationPending_ = true;
        break;
    }
}

void VoiceChannelBloc::resetRotation() {
    gatherTimer_.cancel();
    applyTimer_.cancel();
    settleTimer_.cancel();
    rotationPhase_ = RotationPhase::idle;
    rotationPending_ = false;
}

QCoro::Task<> VoiceChannelBloc::rotateNow() {
    const auto guard = lifetime_.guard();
    if (status() != VoiceChannelStatus::inChannel || !state().channelId || !ownUserId_) {
        // Without the reset the phase would stay at gathering, and `scheduleRotation` would not
        // start another rotation.
        resetRotation();
        co_return;
    }
    // The phase changes before the recipients are read, so a departure seen from here on asks for
    // a round of its own.
    rotationPhase_ = RotationPhase::applying;
    const auto ledger = ledger_;
    // The roster is read now, not when the rotation was scheduled, so those who left during the
    // gathering do not receive the new seed.
    const auto occupants = occupants_.occupantsOf(*state().channelId);
    auto plan = ledger->rotate(seeds_(), othersIn(occupants), botsIn(occupants));
    // The timer should not keep a discarded ledger alive; if the session has ended by then, it
    // does nothing.
    std::weak_ptr<calls::VoiceKeyLedger> weak = ledger;
    settleTimer_ = clock_.singleShot(kRotationSettleMs, [guard, weak] {
        if (!guard.alive()) return;
        if (auto held = weak.lock()) held->rotationSettled();
    });
    // The new seed is sent first and installed after a delay, so the others can hold it before
    // frames arrive that need it.
    auto sending = sendToDevices(std::move(plan));
    co_await guarded(guard, std::move(sending));
    // `teardown` resets the phase and replaces the ledger, so either difference means that this
    // rotation was called off during the sending.
    if (ledger_ != ledger || rotationPhase_ != RotationPhase::applying) co_return;
    applyTimer_ = clock_.singleShot(kRotationApplyMs, [this, guard] {
        if (guard.alive()) add(VoiceChannelRotationApply{});
    });
}

QCoro::Task<> VoiceChannelBloc::rotationApply() {
    const auto guard = lifetime_.guard();
    const auto ledger = ledger_;
    if (state().channelId && ledger->ownSeed() && ownUserId_ && status() == VoiceChannelStatus::inChannel && lease_) {
        const auto lease = lease_;
        auto installing = lease->setOwnKey(ledger->ownSeed()->clone(), ledger->ownVersion());
        co_await guarded(guard, std::move(installing));
    }
    const bool pending = std::exchange(rotationPending_, false);
    // The phase must be idle before scheduling again; left at applying, the call below would only
    // set the pending mark and no timer would start.
    rotationPhase_ = RotationPhase::idle;
    if (pending && status() == VoiceChannelStatus::inChannel) scheduleRotation();
}

QCoro::Task<> VoiceChannelBloc::roomRestarted(std::shared_ptr<calls::ChannelLease> lease) {
    const auto guard = lifetime_.guard();
    // The lease is the same but its room started anew, so the keys are handed out again. An event
    // from an earlier lease is ignored.
    if (!lease_ || lease != lease_ || status() != VoiceChannelStatus::inChannel) co_return;
    auto again = distribute(ledger_->phantomDeparture());
    co_await guarded(guard, std::move(again));
}

// The connection, the rejoin, moderators and the service.

void VoiceChannelBloc::socketStateChanged(bool connected) {
    if (connected) {
        // An outage shorter than `kSocketDownMs` ends here without the session noticing it.
        socketDownTimer_.cancel();
        tryRejoin();
        return;
    }
    // A socket that is no longer started cannot bring the session back, so the wait ends at once
    // and the session stays lost.
    if (status() == VoiceChannelStatus::lost && state().isReconnecting && !socket_.isStarted()) {
        cancelRejoin();
        auto next = state();
        next.isReconnecting = false;
        emitState(std::move(next));
        return;
    }
    // The socket may report being down several times in a row. Only the first report starts the
    // timer, so repeats do not push the loss further away.
    if (status() == VoiceChannelStatus::inChannel && !socketDownTimer_.active()) {
        auto guard = lifetime_.guard();
        socketDownTimer_ = clock_.singleShot(kSocketDownMs, [this, guard] {
            if (guard.alive()) add(VoiceChannelConnectionLost{});
        });
    }
}

QCoro::Task<> VoiceChannelBloc::connectionLost() {
    const auto guard = lifetime_.guard();
    const auto was = status();
    // The socket timer and the lease's end can both report one loss; the second finds the session
    // already lost and stops here.
    if (was != VoiceChannelStatus::connecting && was != VoiceChannelStatus::inChannel) co_return;
    const VoiceChannelState session = state();
    auto ending = teardown();
    co_await guarded(guard, std::move(ending));
    // During the wait the user may have left or the channel may have closed, and that result must
    // stand.
    if (status() != was || state().channelId != session.channelId) co_return;
    // Only a session that was really in the channel rejoins by itself. One that failed while
    // connecting is lost without a rejoin window.
    const bool rejoin = was == VoiceChannelStatus::inChannel && socket_.isStarted();
    VoiceChannelState lost;
    lost.status = VoiceChannelStatus::lost;
    lost.channelId = session.channelId;
    lost.channelName = session.channelName;
    lost.serverId = session.serverId;
    lost.serverName = session.serverName;
    // The mute and deafen flags are carried over because the user can still change them during the
    // window, and `tryRejoin` passes them to the new join.
    if (rejoin) {
        lost.isReconnecting = true;
        lost.isMuted = session.isMuted;
        lost.isServerMuted = session.isServerMuted;
        lost.isDeafened = session.isDeafened;
    }
    emitState(std::move(lost));
    if (!rejoin) co_return;
    cancelRejoin();
    // The timer closes the window when nothing else happens; the deadline lets `tryRejoin` refuse
    // if the socket comes back before a late timer has run.
    rejoinDeadlineMs_ = clock_.nowMs() + kRejoinWindowMs;
    rejoinTimer_ = clock_.singleShot(kRejoinWindowMs, [this, guard] {
        if (guard.alive()) add(VoiceChannelRejoinWindowEnded{});
    });
    // When only the room was lost the socket is still up, so no change event would come to start
    // the rejoin.
    if (socket_.isConnected()) tryRejoin();
}

void VoiceChannelBloc::cancelRejoin() {
    rejoinTimer_.cancel();
    // An empty deadline means that no window is open, which both `tryRejoin` and
    // `rejoinWindowEnded` test.
    rejoinDeadlineMs_.reset();
    rejoining_ = false;
}

void VoiceChannelBloc::tryRejoin() {
    const auto& current = state();
    // `rejoining_` keeps repeated connected reports from adding a second join for the same window.
    if (current.status != VoiceChannelStatus::lost || !current.isReconnecting || !rejoinDeadlineMs_ || rejoining_ ||
        !current.channelId)
        return;
    // Too late, or busy with a call: the session stays lost but stops reconnecting, which leaves
    // the rejoin to the user.
    if (clock_.nowMs() > *rejoinDeadlineMs_ || calls_.isOnCall()) {
        cancelRejoin();
        auto next = current;
        next.isReconnecting = false;
        emitState(std::move(next));
        return;
    }
    // This is marked before the event is added, because the join may begin at once, and its
    // `teardown` clears the mark again.
    rejoining_ = true;
    add(VoiceChannelJoinRequested{*current.channelId, current.serverId.value_or(QString()), current.channelName,
                                  current.serverName, current.isMuted, current.isDeafened});
}

void VoiceChannelBloc::rejoinWindowEnded() {
    // The timer's event may already have been on its way when the window was cancelled; the empty
    // deadline shows that.
    if (!rejoinDeadlineMs_) return;
    cancelRejoin();
    if (status() == VoiceChannelStatus::lost && state().isReconnecting) {
        auto next = state();
        next.isReconnecting = false;
        emitState(std::move(next));
    }
}

void VoiceChannelBloc::reconnectingChanged(bool reconnecting) {
    // In a lost session the same flag means an open rejoin window, so a late report from the room
    // must not change it.
    if (status() != VoiceChannelStatus::connecting && status() != VoiceChannelStatus::inChannel) return;
    if (state().isReconnecting == reconnecting) return;
    auto next = state();
    next.isReconnecting = reconnecting;
    emitState(std::move(next));
}

QCoro::Task<> VoiceChannelBloc::closedByServer(QString channelId) {
    const auto guard = lifetime_.guard();
    if (!inSession() || state().channelId != channelId) co_return;
    // Copied before the wait, for the closed state's names.
    const VoiceChannelState session = state();
    auto ending = teardown();
    co_await guarded(guard, std::move(ending));
    emitState(voiceBlocClosed(session));
}

QCoro::Task<> VoiceChannelBloc::disconnectedByModerator(calls::VoiceDisconnectOrder order) {
    const auto guard = lifetime_.guard();
    // An order for a channel that the user has already left is dropped.
    if (!inSession() || state().channelId != order.channelId) co_return;
    auto ending = teardown();
    co_await guarded(guard, std::move(ending));
    emitState(VoiceChannelState{});
    // The notice follows the out state, so listeners find the session already over. The stream may
    // have been closed during the wait.
    if (!notices_.isClosed()) notices_.add(VoiceModerationNotice{std::move(order), std::nullopt});
}

QCoro::Task<> VoiceChannelBloc::movedByModerator(calls::VoiceMoveOrder order) {
    const auto guard = lifetime_.guard();
    if (!inSession() || state().channelId != order.fromChannelId || !state().serverId) co_return;
    const QString serverId = *state().serverId;
    // The name is a nicety: if the lookup fails or the channel is not listed it stays empty, and
    // the move goes ahead.
    std::optional<QString> name;
    try {
        auto looking = directory_.voiceChannelsOf(serverId);
        const auto channels = co_await guarded(guard, std::move(looking));
        for (const auto& channel : channels) {
            if (channel.id == order.toChannelId) {
                name = channel.name;
                break;
            }
        }
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
    // The lookup waits, and the user may have left or changed channel in that time; the order then
    // no longer applies.
    if (!inSession() || state().channelId != order.fromChannelId) co_return;
    // The id is copied first because the order is moved into the notice on the next line.
    const QString to = order.toChannelId;
    if (!notices_.isClosed()) notices_.add(VoiceModerationNotice{std::move(order), name});
    // There is no `teardown` here: the join itself ends the old channel before it connects to the
    // new one.
    add(VoiceChannelJoinRequested{to, serverId, name, state().serverName, false, false});
}

QCoro::Task<> VoiceChannelBloc::applyServerMute(std::vector<social::VoiceOccupant> occupants) {
    const auto guard = lifetime_.guard();
    if (!ownUserId_) co_return;
    const bool serverMuted = std::any_of(occupants.begin(), occupants.end(), [this](const social::VoiceOccupant& o) {
        return o.userId == *ownUserId_ && o.serverMuted;
    });
    // Only a change acts, so an ordinary roster update does not touch the microphone again.
    if (serverMuted == state().isServerMuted) co_return;
    if (!serverMuted) {
        // The microphone stays as it is: lifting the mute only lets the user
        // unmute again.
        auto next = state();
        next.isServerMuted = false;
        emitState(std::move(next));
        co_return;
    }
    auto muting = setMicrophone(true);
    const bool muted = co_await guarded(guard, std::move(muting));
    if (status() != VoiceChannelStatus::inChannel) co_return;
    // The state is read after the wait and both flags go out together, so no view sees a server
    // mute with an open microphone in between.
    auto next = state();
    next.isServerMuted = true;
    next.isMuted = muted;
    emitState(std::move(next));
}

// The microphone, hearing and camera.

QCoro::Task<bool> VoiceChannelBloc::setMicrophone(bool muted) {
    const auto guard = lifetime_.guard();
    // Without a room the request is echoed as the answer. With one, the answer is what the lease
    // reports, and callers store that in place of what they asked for.
    if (!lease_) co_return muted;
    const auto lease = lease_;
    auto asking = lease->setMuted(muted);
    const bool answer = co_await guarded(guard, std::move(asking));
    co_return answer;
}

QCoro::Task<> VoiceChannelBloc::toggleMute() {
    const auto guard = lifetime_.guard();
    if (state().isServerMuted) co_return;
    if (status() == VoiceChannelStatus::inChannel) {
        // Pressing Mute while deafened means the user wants to speak, so hearing and microphone
        // both come back.
        if (state().isDeafened) {
            auto undeafening = undeafen(true);
            co_await guarded(guard, std::move(undeafening));
            co_return;
        }
        const QString channel = state().channelId.value_or(QString());
        auto asking = setMicrophone(!state().isMuted);
        const bool muted = co_await guarded(guard, std::move(asking));
        // The answer belongs to the channel where the key was pressed and is dropped if the
        // session moved on during the wait.
        if (status() != VoiceChannelStatus::inChannel || state().channelId != channel) co_return;
        auto next = state();
        next.isMuted = muted;
        emitState(std::move(next));
        co_return;
    }
    // There is no room while waiting for the rejoin, so only the state changes; the join applies
    // it to the new room later.
    if (status() == VoiceChannelStatus::lost && state().isReconnecting) {
        auto next = state();
        if (next.isDeafened) {
            next.isDeafened = false;
            next.isMuted = false;
        } else {
            next.isMuted = !next.isMuted;
        }
        emitState(std::move(next));
    }
}

QCoro::Task<> VoiceChannelBloc::toggleDeafen() {
    const auto guard = lifetime_.guard();
    if (status() == VoiceChannelStatus::inChannel) {
        // Deafening and undeafening share this mark, so a press during either one is dropped
        // instead of mixing the two.
        if (deafenChanging_) co_return;
        if (state().isDeafened) {
            auto undeafening = undeafen(false);
            co_await guarded(guard, std::move(undeafening));
            co_return;
        }
        deafenChanging_ = true;
        // This is kept for the way back: a user who was muted before deafening is muted after it,
        // and one who was speaking can be heard again.
        mutedBeforeDeafen_ = state().isMuted;
        try {
            if (lease_) {
                const auto lease = lease_;
                auto deafening = lease->setDeafened(true);
                co_await guarded(guard, std::move(deafening));
            }
            auto settling = settleHearing(true, true);
            co_await guarded(guard, std::move(settling));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
        // Reached after a failure too; otherwise one failed attempt would block deafening from
        // then on.
        deafenChanging_ = false;
        co_return;
    }
    if (status() == VoiceChannelStatus::lost && state().isReconnecting) {
        auto next = state();
        if (next.isDeafened) {
            next.isDeafened = false;
            // A moderator's mute outranks the remembered microphone setting, as it does in
            // `undeafen`.
            next.isMuted = next.isServerMuted ? true : mutedBeforeDeafen_;
        } else {
            mutedBeforeDeafen_ = next.isMuted;
            next.isDeafened = true;
            next.isMuted = true;
        }
        emitState(std::move(next));
    }
}

QCoro::Task<> VoiceChannelBloc::undeafen(bool unmute) {
    const auto guard = lifetime_.guard();
    if (deafenChanging_) co_return;
    deafenChanging_ = true;
    try {
        if (lease_) {
            const auto lease = lease_;
            auto hearing = lease->setDeafened(false);
            co_await guarded(guard, std::move(hearing));
        }
        // A server mute gives true whatever was pressed. Otherwise the Mute button gives false,
        // and the Deafen button gives the setting from before deafening.
        const bool muted = state().isServerMuted ? true : (unmute ? false : mutedBeforeDeafen_);
        auto settling = settleHearing(false, muted);
        co_await guarded(guard, std::move(settling));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {}
    deafenChanging_ = false;
}

// Sets the microphone to go with the hearing and emits both in one state, so views do not see one
// without the other.
QCoro::Task<> VoiceChannelBloc::settleHearing(bool deafened, bool muted) {
    const auto guard = lifetime_.guard();
    if (status() != VoiceChannelStatus::inChannel) co_return;
    auto asking = setMicrophone(muted);
    const bool answer = co_await guarded(guard, std::move(asking));
    if (status() != VoiceChannelStatus::inChannel) co_return;
    auto next = state();
    next.isDeafened = deafened;
    next.isMuted = answer;
    emitState(std::move(next));
}

QCoro::Task<> VoiceChannelBloc::toggleCamera() {
    const auto guard = lifetime_.guard();
    // While the camera is starting, further presses do nothing, so two starts cannot overlap.
    if (status() != VoiceChannelStatus::inChannel || state().camera.starting) co_return;
    if (state().camera.on) {
        // The camera shows as off before the room has stopped it, and a failed stop does not turn
        // it back on in the state.
        auto off = state();
        off.camera = LocalCameraState{};
        emitState(std::move(off));
        if (!lease_) co_return;
        const auto lease = lease_;
        try {
            auto stopping = lease->stopCamera();
            co_await guarded(guard, std::move(stopping));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
        co_return;
    }
    const QString channel = state().channelId.value_or(QString());
    auto starting = state();
    starting.camera = LocalCameraState{false, true, std::nullopt, std::nullopt};
    emitState(std::move(starting));
    LocalCameraState result;
    try {
        // Throwing here sends a missing room through the same path as a camera that fails to
        // start.
        if (!lease_) throw std::runtime_error("no room for the camera");
        const auto lease = lease_;
        auto opening = lease->startCamera();
        co_await guarded(guard, std::move(opening));
        result.on = true;
        result.facing = CameraFacing::front;
    } catch (const OwnerGone&) {
        throw;
    } catch (const calls::CameraPermissionDenied&) {
        result.refusal = CameraRefusal::denied;
    } catch (...) {
        result.refusal = CameraRefusal::failed;
    }
    // The result is dropped if the session ended or changed channel while the camera was opening.
    if (status() != VoiceChannelStatus::inChannel || state().channelId != channel) co_return;
    auto next = state();
    next.camera = result;
    emitState(std::move(next));
}

// The screen share.

void VoiceChannelBloc::emitShare(LocalShareState share) {
    // The rest of the state is read at the moment of emitting, so a share step that waited does
    // not undo a mute made meanwhile.
    auto next = state();
    next.share = std::move(share);
    emitState(std::move(next));
}

void VoiceChannelBloc::holdShareRefusal(const LocalShareState& share) {
    // Refusals shown elsewhere than in the bar get no timer and stay until a later step clears
    // them.
    if (!share.refusal || share.refusalHome != ShareRefusalHome::bar) return;
    const int64_t hold = *share.refusal == ShareRefusal::screenRecordingMissing ? kRecordingRefusalMs : kShareRefusalMs;
    auto guard = lifetime_.guard();
    shareRefusalTimer_ = clock_.singleShot(hold, [this, guard] {
        if (guard.alive()) add(VoiceChannelShareRefusalExpired{});
    });
}

void VoiceChannelBloc::shareRefusalExpired() {
    shareRefusalTimer_.cancel();
    if (!state().share.refusal) return;
    auto share = state().share;
    share.refusal.reset();
    emitShare(std::move(share));
}

// Decides whether the share box may open: on success the caller's `onReady` runs, otherwise the
// refusal is shown where the caller asked for it.
QCoro::Task<> VoiceChannelBloc::shareBox(VoiceChannelShareBoxRequested event) {
    const auto guard = lifetime_.guard();
    if (status() != VoiceChannelStatus::inChannel) co_return;
    shareRefusalTimer_.cancel();
    LocalShareState answer = state().share;
    // With a share already running, or without a runner, there is nothing to ask, and the box may
    // open straight away.
    if (!shareRunner_ || state().share.running) {
        answer.refusal.reset();
    } else {
        const auto runner = shareRunner_;
        try {
            auto asking = runner->askForBox(state().share);
            answer = co_await guarded(guard, std::move(asking));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            // The share may have changed during the wait, so the refusal is added to the current
            // one, not to the copy made earlier.
            answer = state().share;
            answer.refusal = ShareRefusal::screenRecordingMissing;
        }
    }
    if (!answer.refusal) {
        // The state goes out before `onReady`, so the box opens on the share state just received.
        emitShare(std::move(answer));
        if (event.onReady) event.onReady();
        co_return;
    }
    answer.refusalHome = event.refusalHome;
    emitShare(answer);
    holdShareRefusal(answer);
}

QCoro::Task<> VoiceChannelBloc::listMonitors() {
    const auto guard = lifetime_.guard();
    if (status() != VoiceChannelStatus::inChannel || !shareRunner_) co_return;
    const auto runner = shareRunner_;
    auto listing = runner->enumerateMonitors(state().share);
    auto answer = co_await guarded(guard, std::move(listing));
    // A different runner means a different room, whose share must not receive this list.
    if (status() != VoiceChannelStatus::inChannel || shareRunner_ != runner) co_return;
    answer.refusal.reset();
    emitShare(std::move(answer));
    // Following starts after the list is emitted, because it takes its sources from the current
    // share state.
    pictures_ = runner->followPictures(state().share, [this, guard](const SharePictures& pictures) {
        if (guard.alive()) add(VoiceChannelSharePicturesArrived{pictures});
    });
}

void VoiceChannelBloc::picturesArrived(const SharePictures& pictures) {
    if (status() != VoiceChannelStatus::inChannel) {
        // Pictures may still arrive after the channel is left; the first one ends the following.
        pictures_.cancel();
        return;
    }
    emitShare(state().share.withPictures(pictures));
}

QCoro::Task<> VoiceChannelBloc::startShare(VoiceChannelShareRequested event) {
    const auto guard = lifetime_.guard();
    if (status() != VoiceChannelStatus::inChannel || state().isSharing()) co_return;
    // An earlier refusal's timer would otherwise run on and could clear a new refusal too soon.
    shareRefusalTimer_.cancel();
    auto pending = state().share;
    pending.isPending = true;
    pending.refusal.reset();
    // The pending state goes out before the wait, so views can show that the share is starting.
    emitShare(pending);
    LocalShareState answer = pending;
    if (shareRunner_) {
        const auto runner = shareRunner_;
        try {
            auto starting = runner->start(pending, event.sourceId, event.quality, event.sound);
            answer = co_await guarded(guard, std::move(starting));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            answer = state().share;
            answer.refusal = ShareRefusal::startFailed;
        }
    } else {
        answer.refusal = ShareRefusal::startFailed;
    }
    // The answer may be a copy of the pending state, so the mark is cleared on success and failure
    // alike.
    answer.isPending = false;
    if (answer.refusal) answer.refusalHome = event.refusalHome;
    emitShare(answer);
    holdShareRefusal(answer);
}

QCoro::Task<> VoiceChannelBloc::stopShare() {
    const auto guard = lifetime_.guard();
    if (!state().isSharing()) co_return;
    // A stopped share is prepared first. If there is no runner, or its stop fails, this is what
    // goes out, and the share still ends for the user.
    LocalShareState answer = state().share;
    answer.running.reset();
    answer.isPending = false;
    answer.refusal.reset();
    if (shareRunner_) {
        const auto runner = shareRunner_;
        try {
            auto stopping = runner->stop(state().share);
            answer = co_await guarded(guard, std::move(stopping));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
    }
    emitShare(std::move(answer));
}

QCoro::Task<> VoiceChannelBloc::switchMonitor(QString sourceId) {
    const auto guard = lifetime_.guard();
    if (!state().isSharing()) co_return;
    shareRefusalTimer_.cancel();
    auto pending = state().share;
    pending.isPending = true;
    pending.refusal.reset();
    emitShare(pending);
    LocalShareState answer = pending;
    try {
        if (!shareRunner_) throw std::runtime_error("no share runner");
        const auto runner = shareRunner_;
        auto switching = runner->switchMonitor(pending, std::move(sourceId));
        answer = co_await guarded(guard, std::move(switching));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        // A failed switch keeps the running share as it stands and only adds the refusal, so the
        // user goes on sharing the earlier source.
        answer = state().share;
        answer.refusal = ShareRefusal::switchFailed;
    }
    answer.isPending = false;
    emitShare(std::move(answer));
}

QCoro::Task<> VoiceChannelBloc::changeQuality(ShareQuality quality) {
    const auto guard = lifetime_.guard();
    // Choosing the present quality does nothing. The sharing test comes first because the
    // comparison reads the running share.
    if (!state().isSharing() || state().share.running->quality == quality) co_return;
    shareRefusalTimer_.cancel();
    auto pending = state().share;
    pending.isPending = true;
    pending.refusal.reset();
    emitShare(pending);
    LocalShareState answer = pending;
    try {
        if (!shareRunner_) throw std::runtime_error("no share runner");
        const auto runner = shareRunner_;
        auto changing = runner->changeQuality(pending, quality);
        answer = co_await guarded(guard, std::move(changing));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        answer = state().share;
        answer.refusal = ShareRefusal::qualityFailed;
    }
    // On failure the copy still carries the pending mark set above, so it is cleared here for both
    // outcomes.
    answer.isPending = false;
    emitShare(std::move(answer));
}

QCoro::Task<> VoiceChannelBloc::shareSound(bool sound) {
    const auto guard = lifetime_.guard();
    if (!state().isSharing()) co_return;
    LocalShareState answer = state().share;
    try {
        if (!shareRunner_) throw std::runtime_error("no share runner");
        const auto runner = shareRunner_;
        auto setting = runner->setSound(state().share, sound);
        answer = co_await guarded(guard, std::move(setting));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        answer = state().share;
        // If the sound cannot be set, the share is shown without sound, whichever way the user was
        // switching it.
        if (answer.running) answer.running->sound = false;
    }
    emitShare(std::move(answer));
}

}  // namespace kavru::voice
