// The realtime socket's inbound side: one text frame as the service sends
// it, read into an event and handed to the message router, whose families
// here run the same readers and rules the program's handlers run (the
// envelopes of conversation, device, friendship, receipt, presence and
// secret reader events); the relay errors the router publishes are read as
// their subscribers read them. A malformed frame is dropped or refused with
// a JsonReadError; anything else escaping is a fault.

#include "tests/fuzz/support/fuzz_support.h"

#include "base/time/manual_clock.h"
#include "core/community/asker_lines.h"
#include "core/community/secret_reader_rules.h"
#include "core/network/ws_frames.h"
#include "core/social/presence_stores.h"
#include "core/sync/inbound/message_router.h"
#include "core/sync/outbound/relay_error.h"

#include <QDateTime>

namespace kavru::sync {
namespace {

// A socket that stays connected and never calls back: the callbacks handed to it are dropped and
// acknowledgements go nowhere. Frames reach the router only through the direct call in the entry
// function.
class SocketFramesSocket final : public RouterSocket {
public:
    social::SocketState socketState() const override { return social::SocketState::connected; }
    Subscription onSocketState(std::function<void(social::SocketState)>) override { return {}; }
    Subscription onEvent(std::function<void(const WsEvent&)>) override { return {}; }
    void sendAck(const QString&) override {}
};

class SocketFramesMessages final : public MessageRoutes,
                                   public MessageIntake,
                                   public ConversationNotices,
                                   public SecretChannelNotices {
public:
    // The local user is "me" on device 1. The receipts, conversations, devices and community
    // classes below use the same name, so keep them equal: a frame naming "me" must mean the local
    // user to each of them.
    QCoro::Task<std::optional<QString>> ownUserId() override { co_return QString("me"); }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { co_return int64_t(1); }
    // Every message counts as stored, under the conversation, sender and time the frame itself
    // gave. No decryption or database is involved, so the result depends on the frame alone.
    QCoro::Task<InboundPlan> intake(InboundMessage m, InboundIntakeContext) override {
        co_return InboundPlan::storedPlan(m.messageId, true, {},
                                          InboundMessageStored{m.conversationId, m.senderUserId, m.serverTime, false});
    }
    // The secret counterpart of intake: always stored, with the channel and sender taken from the
    // frame and a fixed row and text.
    QCoro::Task<SecretInboundPlan> secretIntake(SecretInboundMessage m, SecretIntakeContext) override {
        co_return SecretInboundPlan{SecretIntakeOutcome::stored,
                                    true,
                                    SecretStoredMessage{m.channelId, "row", m.senderUserId, "t", false, false, false},
                                    {}};
    }
    QCoro::Task<bool> onScreen(QString, bool) override { co_return false; }
    QCoro::Task<void> applyIdentity(UserIdentityUpsert) override { co_return; }
    // No sender is blocked and, above, no conversation is on screen, so neither answer gives a
    // reason to hold a message back.
    QCoro::Task<bool> isBlocked(QString) override { co_return false; }
    QCoro::Task<void> showForStoredMessage(InboundMessageStored) override { co_return; }
    QCoro::Task<void> afterChange(QString, bool) override { co_return; }
    QCoro::Task<void> notifySecret(SecretStoredMessage) override { co_return; }
    QCoro::Task<void> secretChanged(QString) override { co_return; }
};

class SocketFramesReceipts final : public ReceiptRoutes {
public:
    QCoro::Task<std::optional<QString>> ownUserId() override { co_return QString("me"); }
    bool readReceiptsOn() override { return true; }
    QCoro::Task<void> applyReceipt(ReceiptEffects) override { co_return; }
};

// The program's conversation handler reads the envelope of the route and
// decides on it; the database work after that is not reading.
class SocketFramesConversations final : public ConversationRoutes {
public:
    // The payload is taken by value because a coroutine may outlive the caller's argument. An
    // envelope that cannot be read throws out of the switch, and the exception travels in the task
    // to whoever awaits it.
    QCoro::Task<bool> handle(ConversationFrame kind, Json p) override {
        // A fixed moment instead of the wall clock, so that the same frame leads to the same
        // decision on every run.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1767225600000, Qt::UTC);
        const std::optional<QString> me = QString("me");
        switch (kind) {
        case ConversationFrame::directCreated:
            (void)handleDirectCreated(DirectCreatedEnvelope::fromJson(p), me, false, now);
            break;
        case ConversationFrame::groupCreated:
            (void)handleGroupCreated(GroupCreatedEnvelope::fromJson(p), me, false, now, std::nullopt);
            break;
        case ConversationFrame::groupUpdated:
            (void)handleGroupUpdated(GroupUpdatedEnvelope::fromJson(p), true);
            break;
        // The local state lists "me" and "bob", so a frame can name the local user, another known
        // member or a stranger.
        case ConversationFrame::memberChanged:
            (void)handleMemberChanged(MemberChangedEnvelope::fromJson(p), me,
                                      ConversationSnapshot{"group", {"me", "bob"}});
            break;
        }
        // The rules' decisions are dropped and each frame that could be read is answered with
        // true. The switch has no default: a new kind would arrive here without its envelope being
        // read, so give it a case.
        co_return true;
    }
};

class SocketFramesDevices final : public DeviceFriendRoutes {
public:
    QCoro::Task<std::optional<QString>> ownUserId() override { co_return QString("me"); }
    void topUpPrekeys() override {}
    void forgetDevicesOf(const QString&) override {}
    QCoro::Task<void> retireSessionsOutside(QString, std::vector<int64_t>) override { co_return; }
    QCoro::Task<void> mustRenewForDevicesGone(QString, std::vector<int64_t>) override { co_return; }
    QCoro::Task<bool> sharesAnyScope(QString) override { co_return true; }
    QCoro::Task<void> sawDeviceList(QString, std::vector<int64_t>) override { co_return; }
    QCoro::Task<void> failEveryWaitingSend() override { co_return; }
    // The envelope arrives already read, so only the rule runs here, against a default local
    // state.
    QCoro::Task<void> friendshipChanged(FriendshipChangedEnvelope envelope) override {
        (void)handleFriendshipChanged(envelope, FriendshipChangedLocalState{});
        // This statement makes the function a coroutine. An exception from the rule is therefore
        // kept in the task and rethrown where it is awaited, not thrown at the call.
        co_return;
    }
    QCoro::Task<void> rereadOwnProfile() override { co_return; }
    QCoro::Task<void> markDeleted(QString) override { co_return; }
    QCoro::Task<void> forgetBlocked(QString) override { co_return; }
    QCoro::Task<void> applyBlock(social::BlockChangedEnvelope) override { co_return; }
};

// These two are plain functions, not coroutines, so an exception from a parser goes straight to
// the caller.
class SocketFramesPresence final : public PresenceRoutes {
public:
    void friendPresence(const Json& payload) override { (void)social::parseFriendPresence(payload); }
    void voicePresence(const Json& payload) override { (void)social::parseVoicePresence(payload); }
};

class SocketFramesCommunity final : public CommunityRoutes {
public:
    QCoro::Task<void> applySecretReaders(Json payload) override {
        // A payload that yields no notice is skipped. A notice is judged for "me" with the rest of
        // the local state empty.
        if (const auto notice = community::SecretNotice::fromJson(payload)) {
            (void)community::handleSecretNotice(*notice, community::SecretNoticeLocalState{QString("me"), {}, {}});
        }
        co_return;
    }
    QCoro::Task<void> refetchChannels(QString) override { co_return; }
    QCoro::Task<bool> cachesSecretChannelsOf(QString) override { co_return false; }
    void permissionsChanged(const Json&) override {}
    void reconnected() override {}
};

// Relay errors, read as the outbox and the call signalling read them, on
// the typed answers the router publishes (delivered on the next loop turn).
class SocketFramesAnswers final {
public:
    explicit SocketFramesAnswers(SocketEvents& events)
        : sub_(events.answers().listen([](const AnswerEvent& e) {
              // Only refused answers carry a payload that is read as a relay error here; the other
              // kinds are passed over.
              if (e.kind == AnswerFrame::refused) (void)RelayErrorEnvelope::fromJson(e.payload);
          })) {}

private:
    Subscription sub_;
};

// Members are built in the order written and destroyed in reverse. The clock must come before the
// server clock, the events before their listener, and the router last, because it is built from
// nearly everything above it.
struct SocketFramesRig {
    ManualClock clock;
    ServerClockAlign serverClock{clock};
    SocketFramesSocket socket;
    SocketFramesMessages messages;
    SocketFramesReceipts receipts;
    SocketFramesConversations conversations;
    SocketFramesDevices devices;
    SocketFramesPresence presence;
    SocketFramesCommunity community;
    SocketEvents events;
    SocketFramesAnswers answers{events};
    // The messages object is passed four times, once for each of the four interfaces it
    // implements. The order must follow the fields of RouteHandlers.
    MessageRouter router{
        socket, events,
        RouteHandlers{messages, messages, messages, messages, receipts, conversations, devices, presence, community},
        serverClock, clock};
};

}  // namespace
}  // namespace kavru::sync

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    // Built on the first input and kept for the whole process, so whatever the router or the
    // events remember carries over from one frame to the next.
    static sync::SocketFramesRig rig;
    // The depth check runs on every input and its answer is dropped. It does not decide whether
    // the text is parsed next.
    const std::string_view text = fuzz::textOf(data, size);
    (void)jsonDepthWithin(text);
    // Text that gives no event ends here and never reaches the router.
    const std::optional<WsEvent> event = tryParseWsEvent(text);
    if (!event) return 0;
    // Only the router's task stands inside the try. A JsonReadError from the depth check or from
    // the parse above would escape, as those two are expected to answer by their return value.
    try {
        fuzz::runTask(rig.router.handle(*event));
    } catch (const JsonReadError&) {
        // A refused frame.
    }
    return 0;
}
