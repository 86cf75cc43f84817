// A conversation attachment forwarded into a server channel over the media
// area's attachment ports and the real realtime socket.

#include "core/network/session_tokens.h"
#include "core/network/socket_events.h"
#include "core/network/ws_manager.h"
#include "features/forwarding/forwarding_adapters.h"
#include "tests/unit/media/attachment_ports_rig.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace kavru {
namespace {

using media::test::AttachmentPortsTest;
using media::test::FakeAttachments;
using sync::MessageSendFailure;
using sync::MessageSendFailureReason;
namespace MessageStatus = messages::MessageStatus;

// A signed-in session's tokens, never renewed.
class SignedIn final : public SessionTokens {
public:
    QCoro::Task<std::optional<QString>> getAccessToken() override { co_return std::optional<QString>("tok"); }
    QCoro::Task<std::optional<QString>> getRefreshToken() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getUserId() override { co_return std::optional<QString>("me"); }
    QCoro::Task<> clearTokens() override { co_return; }
    QCoro::Task<bool> saveRefreshedTokens(QString, QString, int64_t) override { co_return false; }
    int64_t sessionGeneration() const override { return 0; }
};

// The realtime socket's side of a forward into a server channel: frames
// written are kept; the test answers them as the service would.
class ChannelSocket final : public WsChannel {
public:
    void sendText(const QString& text) override {
        sent.push_back(Json::parse(text.toStdString()));
        const Json& frame = sent.back();
        if (!answerWith || frame.value("type", "") != "channel_send") return;
        const std::string id = frame.at("payload").at("client_msg_id");
        QTimer::singleShot(0, this, [this, id, type = *answerWith] { answer(type.c_str(), id); });
    }
    void ping() override { emit heard(); }
    QCoro::Task<> close() override { co_return; }
    QString closeReason() const override { return {}; }
    void upgrade() { emit upgraded(); }
    void answer(const char* type, const std::string& clientMsgId) {
        emit heard();
        emit textReceived(
            QByteArray::fromStdString(Json{{"type", type}, {"payload", Json{{"client_msg_id", clientMsgId}}}}.dump()));
    }
    std::vector<Json> channelSends() const {
        std::vector<Json> out;
        for (const Json& frame : sent)
            if (frame.value("type", "") == "channel_send") out.push_back(frame.at("payload"));
        return out;
    }
    std::vector<Json> sent;
    // The service's answer to every channel message, on a later loop turn.
    std::optional<std::string> answerWith;
};

// A conversation attachment forwarded into a server channel, over the real
// upload manager and realtime socket: described anew, staged for the
// server's "com" surface, uploaded, sent as a forwarded channel message and
// completed whatever the service answers.
class ForwardIntoChannelTest : public AttachmentPortsTest {
protected:
    void SetUp() override {
        AttachmentPortsTest::SetUp();
        WsManager::Options options;
        options.tokens = std::make_shared<SignedIn>();
        options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:8080"));
        options.random = [] { return 0.5; };
        options.opener = [this](const QUrl&, const std::vector<HttpHeader>&) -> std::shared_ptr<WsChannel> {
            channel = std::make_shared<ChannelSocket>();
            return channel;
        };
        ws = std::make_unique<WsManager>(clock, std::move(options));
        messages = std::make_unique<sync::MessageSender>(context);
        sends = std::make_unique<forwarding::SyncForwardSends>(*messages, *ws, socketEvents, clock, random,
                                                               forwarding::ForwardMedia{*sender, describer, *uploads});
        // The router's publishing of the socket's frames.
        publishing = ws->events().listen([this](const WsEvent& e) {
            if (auto reading = readSocketFrame(e.type, e.payload); reading.frame) socketEvents.publish(*reading.frame);
        });
        runTask(ws->start());
        ASSERT_TRUE(channel);
        channel->upgrade();
        drain();
    }
    void TearDown() override {
        sends.reset();
        messages.reset();
        publishing.cancel();
        ws.reset();
        AttachmentPortsTest::TearDown();
    }
    chat::v1::Attachment source() const {
        chat::v1::Attachment a;
        a.set_filename("cat.png");
        a.set_storagekey("dm/source-key");
        return a;
    }
    // Forwards; the service answers the channel message with `answerType`.
    sync::MessageSendResult forward(const char* answerType) {
        channel->answerWith = answerType;
        auto forwarding =
            sends->forwardAttachmentIntoChannel("look", "ch-1", media::test::solidPngOf(16, 12), "srv-1", source());
        return runTask(std::move(forwarding));
    }

    SeededRandom random{11};
    std::shared_ptr<ChannelSocket> channel;
    SocketEvents socketEvents;
    std::unique_ptr<WsManager> ws;
    Subscription publishing;
    std::unique_ptr<sync::MessageSender> messages;
    std::unique_ptr<forwarding::SyncForwardSends> sends;
};

TEST_F(ForwardIntoChannelTest, TheFileIsUploadedForTheServerAndSentAsAForwardedChannelMessage) {
    EXPECT_EQ(forward("channel_ack"), sync::MessageSendResult(sync::MessageSendSuccess{}));
    ASSERT_EQ(service.mints.size(), 1u);
    EXPECT_EQ(service.mints[0].surface, "com");
    EXPECT_EQ(service.mints[0].serverId, std::optional<QString>("srv-1"));
    EXPECT_TRUE(service.commits.empty()) << "the channel message completes a server upload";
    const std::vector<Json> frames = channel->channelSends();
    ASSERT_EQ(frames.size(), 1u);
    const Json& frame = frames[0];
    EXPECT_EQ(frame.at("channel_id"), "ch-1");
    EXPECT_EQ(frame.at("text"), "look");
    EXPECT_EQ(frame.value("forwarded", false), true);
    const Json& attachment = frame.at("attachment");
    EXPECT_EQ(attachment.at("filename"), "cat.png");
    EXPECT_EQ(attachment.at("kind"), "image");
    EXPECT_EQ(attachment.at("width"), 16);
    EXPECT_EQ(attachment.at("height"), 12);
    const QString key = QString::fromStdString(attachment.at("storage_key").get<std::string>());
    EXPECT_TRUE(key.startsWith("com/")) << key.toStdString();
    EXPECT_NE(key, "dm/source-key") << "uploaded anew, not the conversation's copy";
    EXPECT_TRUE(std::find(bucket.puts.begin(), bucket.puts.end(), FakeAttachments::addressOf(key)) !=
                bucket.puts.end());
    EXPECT_EQ(uploadRows(), 0) << "completed";
}

TEST_F(ForwardIntoChannelTest, ARefusedSendIsTheAnswerAndTheUploadIsStillCompleted) {
    const sync::MessageSendResult refused = forward("error");
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(refused));
    EXPECT_EQ(std::get<MessageSendFailure>(refused).reason, MessageSendFailureReason::unknown);
    EXPECT_EQ(channel->channelSends().size(), 1u);
    EXPECT_EQ(uploadRows(), 0);
}

TEST_F(ForwardIntoChannelTest, NoRoomForTheFileFailsBeforeAnythingIsStagedOrSent) {
    platform.freeBytes = 10;
    auto forwarding =
        sends->forwardAttachmentIntoChannel("look", "ch-1", media::test::solidPngOf(16, 12), "srv-1", source());
    const sync::MessageSendResult result = runTask(std::move(forwarding));
    ASSERT_TRUE(std::holds_alternative<MessageSendFailure>(result));
    const MessageSendFailure& failure = std::get<MessageSendFailure>(result);
    EXPECT_EQ(failure.reason, MessageSendFailureReason::attachmentFailed);
    try {
        std::rethrow_exception(failure.error);
    } catch (const media::AttachmentTransferFailure& e) {
        EXPECT_EQ(e.problem(), media::AttachmentProblem::lowDisk);
    } catch (...) {
        ADD_FAILURE() << "not the transfer failure";
    }
    EXPECT_TRUE(service.mints.empty());
    EXPECT_TRUE(channel->channelSends().empty());
    EXPECT_EQ(uploadRows(), 0);
}

}  // namespace
}  // namespace kavru
