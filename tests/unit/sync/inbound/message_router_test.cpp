// The router over fake route families: dispatch, acknowledgements, the
// intake retry, reconnection nudges and prekey top-ups.
#include "core/sync/inbound/message_router.h"

#include "base/async/completer.h"
#include "base/async/guarded.h"
#include "base/bytes/encoding.h"
#include "base/log/log.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// What every fake records: acknowledgements and calls, in order.
struct Record {
    // The fakes share one record by reference, so calls made through different interfaces keep
    // their relative order. Acknowledgements sit in a list of their own, so their order against
    // the calls is not recorded.
    QStringList acks, calls;
};

// Tests play the server by adding to the two public streams, and the router's acknowledgements
// land in the record. Adding a state to the stream does not change the value that socketState()
// returns.
class FakeSocket : public RouterSocket {
public:
    explicit FakeSocket(Record& r) : r_(r) {}
    social::SocketState socketState() const override { return socket; }
    Subscription onSocketState(std::function<void(social::SocketState)> l) override {
        return states.listen([l](const social::SocketState& s) { l(s); });
    }
    Subscription onEvent(std::function<void(const WsEvent&)> l) override { return events.listen(l); }
    void sendAck(const QString& id) override { r_.acks << id; }

    social::SocketState socket = social::SocketState::disconnected;
    Stream<social::SocketState> states;
    Stream<WsEvent> events;

private:
    Record& r_;
};

// One object plays four interfaces, so the intake, the blocked list and the notifications of a
// test all work on the same state.
class FakeMessages : public MessageRoutes,
                     public MessageIntake,
                     public ConversationNotices,
                     public SecretChannelNotices {
public:
    explicit FakeMessages(Record& r) : r_(r) {}
    QCoro::Task<std::optional<QString>> ownUserId() override {
        // While a completer is set, the handler stays suspended here until the test completes it.
        // The pointer is not owned, so the test must clear it before its completer is destroyed.
        if (holdOwnUser) co_await holdOwnUser->future();
        co_return std::optional<QString>(QString("me"));
    }
    QCoro::Task<std::optional<int64_t>> ownDeviceId() override { co_return std::optional<int64_t>(1); }
    QCoro::Task<InboundPlan> intake(InboundMessage m, InboundIntakeContext) override {
        ++intakes;
        lastIntake = m;
        InboundPlan p = nextPlan;
        // The prepared plan takes its id from the frame, which is why tests can build nextPlan
        // with an empty id and still expect "m1" to be acknowledged.
        p.messageId = m.messageId;
        co_return p;
    }
    QCoro::Task<SecretInboundPlan> secretIntake(SecretInboundMessage, SecretIntakeContext) override {
        ++secretIntakes;
        // Only the first attempt fails, so a test can tell one repeat from none by the count and
        // by the stored outcome.
        if (secretIntakes == 1 && secretUnknownFirst) {
            co_return SecretInboundPlan{
                SecretIntakeOutcome::failed, false, {}, std::make_exception_ptr(UnknownConversationException("ch"))};
        }
        co_return SecretInboundPlan{
            SecretIntakeOutcome::stored, true, SecretStoredMessage{"ch", "r", "cat", "t", false, false, false}, {}};
    }
    QCoro::Task<bool> onScreen(QString, bool) override { co_return false; }
    QCoro::Task<void> applyIdentity(UserIdentityUpsert u) override {
        r_.calls << "names " + u.userId;
        co_return;
    }
    QCoro::Task<bool> isBlocked(QString u) override { co_return blocked.contains(u); }
    QCoro::Task<void> showForStoredMessage(InboundMessageStored) override {
        r_.calls << "notify";
        co_return;
    }
    QCoro::Task<void> afterChange(QString, bool alert) override {
        r_.calls << QString("changed %1").arg(alert);
        co_return;
    }
    QCoro::Task<void> notifySecret(SecretStoredMessage) override {
        r_.calls << "notify secret";
        co_return;
    }
    QCoro::Task<void> secretChanged(QString) override { co_return; }

    QSet<QString> blocked;
    // The default plan asks for a notification and carries one further acknowledgement, so an
    // ordinary frame already exercises both paths.
    InboundPlan nextPlan =
        InboundPlan::storedPlan("", true, {"parked-1"}, InboundMessageStored{"d1", "bob", {}, false});
    int intakes = 0, secretIntakes = 0;
    Completer<void>* holdOwnUser = nullptr;
    bool secretUnknownFirst = false;
    InboundMessage lastIntake;

private:
    Record& r_;
};

class FakeReceipts : public ReceiptRoutes {
public:
    explicit FakeReceipts(Record& r) : r_(r) {}
    QCoro::Task<std::optional<QString>> ownUserId() override { co_return std::optional<QString>(QString("me")); }
    bool readReceiptsOn() override { return true; }
    QCoro::Task<void> applyReceipt(ReceiptEffects) override {
        r_.calls << "receipt";
        co_return;
    }

private:
    Record& r_;
};

class FakeConversations : public ConversationRoutes {
public:
    QCoro::Task<bool> handle(ConversationFrame, Json) override { co_return true; }
};

class FakeDevicesAndFriends : public DeviceFriendRoutes {
public:
    explicit FakeDevicesAndFriends(Record& r) : r_(r) {}
    QCoro::Task<std::optional<QString>> ownUserId() override { co_return std::optional<QString>(QString("me")); }
    void topUpPrekeys() override { r_.calls << "top up"; }
    void forgetDevicesOf(const QString& u) override { r_.calls << "forget " + u; }
    QCoro::Task<void> retireSessionsOutside(QString u, std::vector<int64_t>) override {
        r_.calls << "retire " + u;
        co_return;
    }
    QCoro::Task<void> mustRenewForDevicesGone(QString, std::vector<int64_t>) override { co_return; }
    // No user shares a scope with us, so the device_changed frame in the small events test is
    // handled for a stranger.
    QCoro::Task<bool> sharesAnyScope(QString) override { co_return false; }
    QCoro::Task<void> sawDeviceList(QString u, std::vector<int64_t>) override {
        r_.calls << "sighting " + u;
        co_return;
    }
    QCoro::Task<void> failEveryWaitingSend() override {
        r_.calls << "fail all";
        co_return;
    }
    QCoro::Task<void> friendshipChanged(FriendshipChangedEnvelope) override { co_return; }
    QCoro::Task<void> rereadOwnProfile() override { co_return; }
    QCoro::Task<void> markDeleted(QString u) override {
        r_.calls << "deleted " + u;
        co_return;
    }
    QCoro::Task<void> forgetBlocked(QString) override { co_return; }
    QCoro::Task<void> applyBlock(social::BlockChangedEnvelope) override {
        r_.calls << "block";
        co_return;
    }

private:
    Record& r_;
};

class FakePresence : public PresenceRoutes {
public:
    void friendPresence(const Json&) override {}
    void voicePresence(const Json&) override {}
};

class FakeCommunity : public CommunityRoutes {
public:
    explicit FakeCommunity(Record& r) : r_(r) {}
    QCoro::Task<void> applySecretReaders(Json) override { co_return; }
    QCoro::Task<void> refetchChannels(QString s) override {
        r_.calls << "refetch " + s;
        co_return;
    }
    QCoro::Task<bool> cachesSecretChannelsOf(QString s) override { co_return cachingSecretChannels.contains(s); }
    void permissionsChanged(const Json&) override { r_.calls << "permissions"; }
    void reconnected() override { r_.calls << "nudge"; }

    // Only "srv" has cached secret channels. This separates the two server_permissions_changed
    // frames below: both are reported, but just one leads to a refetch.
    QSet<QString> cachingSecretChannels{"srv"};

private:
    Record& r_;
};

// Calls take their frames from the typed events.
class FakeCalls {
public:
    // The listener captures the record by reference, so the record must outlive this object. Calls
    // have no slot in RouteHandlers and are seen through the typed stream instead.
    FakeCalls(Record& r, SocketEvents& events)
        : sub_(events.calls().listen([&r](const CallEvent& e) { r.calls << "call " + socketFrameType(e.kind); })) {}

private:
    Subscription sub_;
};

// Every family's stream, each event written as "family type".
class MessageRouterFamilyTaps {
public:
    // All the family streams are tapped together, so an event that reaches a wrong family, or the
    // right one twice, appears as an extra entry in the list.
    explicit MessageRouterFamilyTaps(SocketEvents& e) {
        tap(e.messages(), "messages");
        tap(e.receipts(), "receipts");
        tap(e.conversations(), "conversations");
        tap(e.devicesAndFriends(), "devices and friends");
        tap(e.presence(), "presence");
        tap(e.community(), "community");
        tap(e.calls(), "calls");
        tap(e.answers(), "answers");
    }
    QStringList seen;

private:
    template <class Event>
    void tap(Stream<Event>& stream, const char* family) {
        // The listener holds this object's address, so the taps must stay where they were
        // constructed for as long as they listen.
        subs_.push_back(stream.listen(
            [this, family](const Event& e) { seen << QString("%1 %2").arg(family, socketFrameType(e.kind)); }));
    }
    std::vector<Subscription> subs_;
};

class MessageRouterTest : public kavru::test::LoopTest {
protected:
    // handlers() is called while the fixture is still being constructed. That works because the
    // fakes are declared before the router and so already exist when it is built.
    MessageRouterTest() : serverClock(clock), router(socket, events, handlers(), serverClock, clock) {}
    // The entries are matched by position with the members of RouteHandlers. The first four are
    // the same object seen through its four interfaces, so a change of order there would still
    // compile.
    RouteHandlers handlers() {
        return RouteHandlers{messages,      messages, messages, messages, receipts,
                             conversations, devices,  presence, community};
    }
    // Calls the router directly and runs the handler to its end, so tests using this helper need
    // neither start() nor the socket's stream. An exception from the handler reaches the test.
    void handle(const char* type, const char* json) { runTask(router.handle(WsEvent{type, Json::parse(json)})); }
    // The extra text is placed right before the closing brace, so it must begin with a comma.
    // Without it the frame names no sender device.
    static std::string newMessage(const char* extra = "") {
        return std::string(R"({"conversation_id":"d1","from_user":"bob","ciphertext":")") +
               toBase64(bytesOf("sealed")) +
               R"(","msg_type":11,"message_id":"m1","server_ts":1700000000000,"from_username":" Bob ")" + extra + "}";
    }

    // Declaration order matters: the record comes first because the fakes keep references to it,
    // and the router comes last because it is built from the others. Destruction runs the other
    // way round, so the router goes first.
    Record seen;
    FakeSocket socket{seen};
    FakeMessages messages{seen};
    FakeReceipts receipts{seen};
    FakeConversations conversations;
    FakeDevicesAndFriends devices{seen};
    FakePresence presence;
    FakeCommunity community{seen};
    SocketEvents events;
    FakeCalls calls{seen, events};
    ServerClockAlign serverClock;
    MessageRouter router;
};

TEST_F(MessageRouterTest, StoredMessagesAreAcknowledgedWithTheirParkedOnesAndNotified) {
    handle("new_message", newMessage().c_str());
    // The message's own id is acknowledged first, then the parked one its plan carried along.
    EXPECT_EQ(seen.acks, (QStringList{"m1", "parked-1"}));
    EXPECT_EQ(seen.calls, (QStringList{"names bob", "notify"}));
    EXPECT_EQ(messages.lastIntake.ciphertext, QByteArray("sealed"));
    // The frame has no from_device, and the sender's device then counts as 1.
    EXPECT_EQ(messages.lastIntake.senderDeviceId, 1u);
    // The frame's server_ts is what gives the server clock its offset; no other frame was handled
    // before.
    EXPECT_TRUE(serverClock.offsetMs().has_value());

    seen.acks.clear();
    seen.calls.clear();
    // A block silences the notification but does not stop the intake: the device number 4 checked
    // below shows that the message was still taken in.
    messages.blocked = {"bob"};
    handle("new_message", newMessage(R"(,"from_device":4)").c_str());
    EXPECT_EQ(messages.lastIntake.senderDeviceId, 4u);
    EXPECT_FALSE(seen.calls.contains("notify")) << "no notification from a blocked sender";
}

TEST_F(MessageRouterTest, AMessageWhoseRouterWentAwayDuringAWaitGoesNoFurther) {
    for (const char* type : {"new_message", "secret_message"}) {
        SCOPED_TRACE(type);
        Completer<void> hold;
        messages.holdOwnUser = &hold;
        // The fixture's own router lives until the test ends, so a second one on the heap is
        // needed to destroy a router while its handler is suspended.
        auto gone = std::make_unique<MessageRouter>(socket, events, handlers(), serverClock, clock);
        const std::string secret = std::string(R"({"channel_id":"ch","client_msg_id":"c1","from_user":"bob",)") +
                                   R"("ciphertext":"QQ==","msg_type":12,"server_ts":1700000000000})";
        auto running = gone->handle(WsEvent{type, Json::parse(type[0] == 'n' ? newMessage() : secret)});
        // The order is the point of the test: the handler is already waiting for the own user id,
        // the router is destroyed, and only then does the wait end. The resumed handler must throw
        // OwnerGone before it reaches an intake or an acknowledgement.
        gone.reset();
        hold.complete();
        EXPECT_THROW(runTask(std::move(running)), OwnerGone);
        EXPECT_EQ(messages.intakes + messages.secretIntakes, 0);
        EXPECT_TRUE(seen.acks.isEmpty());
        // The completer is destroyed at the end of this pass, so the pointer is cleared before it
        // can dangle.
        messages.holdOwnUser = nullptr;
    }
}

TEST_F(MessageRouterTest, UnackedOutcomesAndIncompleteFrames) {
    messages.nextPlan = InboundPlan::parkedPlan("");
    handle("new_message", newMessage().c_str());
    EXPECT_TRUE(seen.acks.isEmpty());
    handle("new_message",
           R"({"conversation_id":"d1","from_user":"bob","ciphertext":"","msg_type":11,"message_id":"m1"})");
    // The one intake counted is that of the parked message above; the incomplete frame added none.
    EXPECT_EQ(messages.intakes, 1) << "a frame without server_ts is dropped";
    // Unlike the incomplete frame, which is dropped silently, broken base64 surfaces as an
    // exception. The count below stays at 1 because decoding fails before the intake is called.
    EXPECT_THROW(handle("new_message", R"({"conversation_id":"d1","from_user":"bob","ciphertext":"***","msg_type":11,)"
                                       R"("message_id":"m2","server_ts":5})"),
                 JsonReadError)
        << "a ciphertext that is not base64 ends the handler unacknowledged";
    EXPECT_EQ(messages.intakes, 1);
}

// A device number the frame names must be one: a number beyond the device
// range is never taken as another device.
TEST_F(MessageRouterTest, ASenderDeviceOutsideTheDeviceRangeIsDropped) {
    struct Case {
        const char* fromDevice;
        bool taken;
    };
    // 4294967295 is the largest unsigned 32-bit value and is still accepted. 4294967297 is 2^32 +
    // 1 and would become 1 if cut to 32 bits, which is the device assumed when none is named. A
    // fraction such as 7.9 does not cause a drop.
    const Case cases[] = {{"4294967295", true}, {"4294967297", false}, {"-1", false}, {"7.9", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fromDevice);
        const int before = messages.intakes + messages.secretIntakes;
        const std::string named = std::string(R"(,"from_device":)") + c.fromDevice;
        handle("new_message", newMessage(named.c_str()).c_str());
        const std::string secret = std::string(R"({"channel_id":"ch","client_msg_id":"c1","from_user":"bob",)") +
                                   R"("ciphertext":"QQ==","msg_type":12,"server_ts":5,"from_device":)" + c.fromDevice +
                                   "}";
        handle("secret_message", secret.c_str());
        // Each number is sent once in a plain and once in a secret message, so an accepted one
        // adds two intakes and a refused one adds none.
        EXPECT_EQ(messages.intakes + messages.secretIntakes - before, c.taken ? 2 : 0);
    }
}

TEST_F(MessageRouterTest, UnknownConversationIsTakenInSixTimes) {
    messages.nextPlan = InboundPlan::fromError("", std::make_exception_ptr(UnknownConversationException("d1")));
    // The handle() helper would block until the handler ends, but this handler waits on the test
    // clock. The task is therefore started first and finished only after the clock has moved.
    auto running = router.handle(WsEvent{"new_message", Json::parse(newMessage())});
    // Five waits of 200 ms separate six attempts; the sixth step leaves room for a seventh attempt
    // to show itself.
    for (int i = 0; i < 6; ++i) clock.advance(200);
    runTask(std::move(running));
    EXPECT_EQ(messages.intakes, 6);
    EXPECT_TRUE(seen.acks.isEmpty());
}

TEST_F(MessageRouterTest, ConnectionsTopUpAndReconnectionsNudge) {
    // Socket states reach the router only after start(), which the tests using handle() directly
    // do without.
    router.start();
    socket.states.add(social::SocketState::connecting);
    socket.states.add(social::SocketState::connected);
    drain();
    EXPECT_EQ(seen.calls, QStringList{"top up"}) << "the first connection nudges nothing";
    socket.states.add(social::SocketState::reconnecting);
    // A later connection brings a second top-up and, unlike the first, also a nudge to refresh
    // what was missed.
    socket.states.add(social::SocketState::connected);
    drain();
    EXPECT_EQ(seen.calls, (QStringList{"top up", "top up", "nudge"}));
    router.stop();
    // While running, this frame would record another "top up", so an unchanged count of 3 proves
    // that nothing was listening.
    socket.events.add(WsEvent{"prekeys_low", Json()});
    drain();
    EXPECT_EQ(seen.calls.size(), 3) << "stopped: events are not seen";
}

// A socket read hands over many frames at once; the router dispatches them
// over several loop turns, still in the order they came.
TEST_F(MessageRouterTest, FramesOfOneReadAreAppliedInTheirOrder) {
    router.start();
    QStringList sent;
    for (int n = 0; n < 300; ++n) {
        sent << QStringLiteral("b%1").arg(n);
        // An empty user id makes the frame do nothing but acknowledge its message_id, so the
        // acknowledgements alone reveal the order in which the 300 frames were handled.
        socket.events.add(WsEvent{"block_changed", Json{{"user_id", ""}, {"message_id", sent.back().toStdString()}}});
    }
    drain();
    EXPECT_EQ(seen.acks, sent);
}

TEST_F(MessageRouterTest, SmallEventsAndTheirAcknowledgements) {
    // Without a user there is nothing to block, yet the frame is still acknowledged; "block" is
    // recorded only for the next one.
    handle("block_changed", R"({"user_id":"","message_id":"b1"})");
    handle("block_changed", R"({"user_id":"eve","blocked":true,"message_id":"b2"})");
    handle("user_deleted", R"({"user_id":"gone","message_id":"u1"})");
    handle("prekeys_low", "null");
    // This receipt has no message_id, so it is applied without adding an acknowledgement.
    handle("receipt", R"({"status":"read","conversation_id":"d1","timestamp":5})");
    handle("device_changed", R"({"user_id":"stranger","active_devices":[1],"message_id":"dc1"})");
    // Of these three mismatches only the middle one has an effect: it names bob and no particular
    // send, so his devices are forgotten and all waiting sends fail. The first names nobody, and
    // the third carries a client_msg_id, which makes it an answer to one send.
    handle("device_set_mismatch", R"({"users":[]})");
    handle("device_set_mismatch", R"({"users":[{"user_id":"bob"}]})");
    handle("device_set_mismatch", R"({"client_msg_id":"x","users":[{"user_id":"bob"}]})");
    handle("server_permissions_changed", R"({"server_id":"srv"})");
    handle("server_permissions_changed", R"({"server_id":"no-secret-channels"})");
    handle("call_invite", R"({})");
    drain();
    EXPECT_EQ(seen.acks, (QStringList{"b1", "b2", "u1", "dc1"}));
    EXPECT_EQ(seen.calls,
              (QStringList{"block", "deleted gone", "top up", "receipt", "retire stranger", "sighting stranger",
                           "forget bob", "fail all", "permissions", "refetch srv", "permissions", "call call_invite"}));
}

TEST_F(MessageRouterTest, SecretMessageOfAnUnknownChannelRefetchesOnce) {
    messages.secretUnknownFirst = true;
    const std::string frame =
        std::string(R"({"channel_id":"ch","client_msg_id":"c1","from_user":"cat","ciphertext":")") +
        toBase64(bytesOf("x")) + R"(","msg_type":12,"server_ts":5,"message_id":"a1","server_id":"srv"})";
    // The first intake reports an unknown channel, the router refetches the channels of "srv", and
    // the second intake stores the message. The acknowledgement uses message_id "a1", not the
    // sender's "c1".
    handle("secret_message", frame.c_str());
    EXPECT_EQ(messages.secretIntakes, 2);
    EXPECT_EQ(seen.acks, QStringList{"a1"});
    EXPECT_EQ(seen.calls, (QStringList{"refetch srv", "notify secret"}));
}

TEST_F(MessageRouterTest, AFrameOfEachFamilyReachesItsSubscribersOnceTyped) {
    struct Case {
        const char* type;
        const char* payload;
        const char* reached;
    };
    // device_set_mismatch is listed twice because its payload picks the family: with a
    // client_msg_id it belongs to the answers, without one to devices and friends.
    const Case cases[] = {
        {"new_message", "{}", "messages new_message"},
        {"receipt", R"({"status":"delivered","message_id":"m9"})", "receipts receipt"},
        {"group_updated", "{}", "conversations group_updated"},
        {"prekeys_low", "null", "devices and friends prekeys_low"},
        {"device_set_mismatch", R"({"users":[]})", "devices and friends device_set_mismatch"},
        {"voice_presence", "{}", "presence voice_presence"},
        {"channel_message_edited", "{}", "community channel_message_edited"},
        {"call_hangup", "{}", "calls call_hangup"},
        {"device_set_mismatch", R"({"client_msg_id":"m1","users":[]})", "answers device_set_mismatch"},
        {"error", R"({"code":"forbidden"})", "answers error"},
    };
    router.start();
    for (const Case& c : cases) {
        // Two subscribers show that an event is handed to each of them and not used up by the
        // first. Both are created anew for every case, so their lists hold only the current frame.
        MessageRouterFamilyTaps first(events);
        MessageRouterFamilyTaps second(events);
        socket.events.add(WsEvent{c.type, Json::parse(c.payload)});
        drain();
        EXPECT_EQ(first.seen, QStringList{c.reached}) << c.type;
        EXPECT_EQ(second.seen, QStringList{c.reached}) << c.type;
    }
    router.stop();
}

TEST_F(MessageRouterTest, AnUnknownFrameTypeIsLoggedOnceAndDropped) {
    QStringList lines;
    // The sink is global and writes into a local list, so the previous one has to be restored
    // before this test returns.
    const log::Sink previous = log::setSink([&lines](log::Level, const QString& line) { lines << line; });
    MessageRouterFamilyTaps taps(events);
    router.start();
    socket.events.add(WsEvent{"no_such_frame", Json::object()});
    socket.events.add(WsEvent{"no_such_frame", Json::object()});
    // The payload differs from the two before it, but the type is the same, so no second line may
    // be logged.
    socket.events.add(WsEvent{"no_such_frame", Json()});
    drain();
    router.stop();
    log::setSink(previous);
    EXPECT_TRUE(taps.seen.isEmpty());
    EXPECT_TRUE(seen.calls.isEmpty());
    EXPECT_TRUE(seen.acks.isEmpty());
    EXPECT_EQ(lines.filter("no_such_frame").size(), 1) << lines.join("\n").toStdString();
}

}  // namespace
}  // namespace kavru::sync
