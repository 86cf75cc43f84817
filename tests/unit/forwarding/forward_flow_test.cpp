// A forward into a server channel as the forward flow runs it: the picker
// offers the channel the service lists, the progress line shows (a channel
// target), the channel's leg waits for the service's answer to its
// "channel_send" frame before the next leg starts, and the closing toast
// says how it went.

#include "features/forwarding/forward_flow.h"
#include "features/forwarding/forward_source.h"
#include "shared/theme/theme_controller.h"
#include "tests/fakes/forwarding/forwarding_fakes.h"
#include "tests/support/loop_test.h"
#include "tests/unit/forwarding/forwarding_rows.h"

#include <gtest/gtest.h>

#include <map>

namespace kavru::forwarding {
namespace {

// The channel side of the socket as a forward meets it: every channel leg
// writes one frame ("channel_send" with the text and "forwarded" true, or
// "channel_forward" for a channel attachment) and ends with the service's
// answer naming its client id: "channel_ack" (sent) or "error" (refused).
// A write that throws fails the leg at once. Conversation legs answer on
// the spot.
class ChannelSocketSends final : public ForwardSends {
public:
    struct Frame {
        QString type;
        QString channelId;
        QString text;
        QString clientId;
    };
    std::vector<Frame> frames;
    QStringList conversationSends;
    bool writeThrows = false;

    // The service answers the frame of `clientId`.
    void answer(const QString& clientId, const QString& frameType) {
        const auto it = waiting_.find(clientId);
        ASSERT_NE(it, waiting_.end()) << qPrintable(clientId);
        Completer<sync::MessageSendResult> done = it->second;
        waiting_.erase(it);
        if (frameType == QLatin1String("channel_ack"))
            done.complete(sync::MessageSendSuccess{});
        else
            done.complete(sync::failure(sync::MessageSendFailureReason::unknown));
    }

    QCoro::Task<sync::MessageSendResult> sendText(QString conversationId, QString text) override {
        conversationSends << conversationId + u'|' + text;
        co_return sync::MessageSendSuccess{};
    }
    QCoro::Task<sync::MessageSendResult> textIntoChannel(QString channelId, QString text) override {
        auto waiting = write(QStringLiteral("channel_send"), channelId, text);
        co_return co_await std::move(waiting);
    }
    QCoro::Task<sync::MessageSendResult> copiedAttachment(QString conversationId, chat::v1::Attachment,
                                                          QString text) override {
        conversationSends << conversationId + u'|' + text;
        co_return sync::MessageSendSuccess{};
    }
    QCoro::Task<sync::MessageSendResult> forwardAttachmentIntoChannel(QString text, QString channelId, Bytes bytes,
                                                                      QString, chat::v1::Attachment) override {
        staged += static_cast<int>(bytes.size());
        auto waiting = write(QStringLiteral("channel_send"), channelId, text);
        co_return co_await std::move(waiting);
    }
    QCoro::Task<sync::MessageSendResult> channelAttachment(QString caption, QString destChannelId, QString,
                                                           QString) override {
        auto waiting = write(QStringLiteral("channel_forward"), destChannelId, caption);
        co_return co_await std::move(waiting);
    }
    QCoro::Task<sync::MessageSendResult> forwardAttachmentAcrossSurface(QString conversationId, QString, QString text,
                                                                        Bytes) override {
        conversationSends << conversationId + u'|' + text;
        co_return sync::MessageSendSuccess{};
    }

    int staged = 0;

private:
    QCoro::Task<sync::MessageSendResult> write(QString type, QString channelId, QString text) {
        if (writeThrows) throw std::runtime_error("socket closed");
        const QString clientId = QStringLiteral("client-%1").arg(frames.size() + 1);
        frames.push_back(Frame{type, channelId, text, clientId});
        Completer<sync::MessageSendResult> done;
        waiting_.emplace(clientId, done);
        auto answered = done.future();
        co_return co_await std::move(answered);
    }

    std::map<QString, Completer<sync::MessageSendResult>> waiting_;
};

const QString kPostAndAttach = QStringLiteral("send_messages,attach_files");

class ForwardFlowTest : public ::kavru::test::LoopTest {
protected:
    ForwardFlowTest() {
        reads.stored = {test::directRow("c-bob", "u-bob", QStringLiteral("Bob"))};
        storage::CachedServer server;
        server.id = QStringLiteral("s-1");
        server.name = QStringLiteral("Makers");
        reads.cachedServers = {server};
        // The server's channels come from the service.
        reads.listings[QStringLiteral("s-1")] = {ListedChannel{"ch-gen", "general", true, 0, kPostAndAttach}};
    }

    // A flow over `source` with the channel and then Bob chosen.
    std::unique_ptr<ForwardFlow> chosen(ForwardSource source) {
        auto flow =
            std::make_unique<ForwardFlow>(std::move(source), QStringLiteral("preview"), sends, downloads, reads, theme);
        QObject::connect(flow.get(), &ForwardFlow::finished, [this](const QString& text, bool failure) {
            toasts << (failure ? QStringLiteral("failure: ") : QString()) + text;
        });
        drain();
        EXPECT_EQ(flow->picker()->ordered(), (QStringList{"c-bob", "ch-gen"}));
        flow->picker()->selection()->toggle(QStringLiteral("ch-gen"));
        flow->picker()->selection()->toggle(QStringLiteral("c-bob"));
        return flow;
    }

    ThemeController theme{clock};
    test::FakeReads reads;
    test::FakeDownloads downloads;
    ChannelSocketSends sends;
    QStringList toasts;
};

ForwardSource storedText() {
    return storedMessageSource(test::messageRow(QStringLiteral("m-1"), QStringLiteral("hello")));
}

ForwardSource storedPhoto() {
    storage::Message m = test::messageRow(QStringLiteral("m-1"), QStringLiteral("look"));
    m.attachment = test::attachmentBytes("dm/key-1");
    return storedMessageSource(m);
}

// Each leg in the order chosen: the channel's waits for its answer while the
// progress line counts it, and only then does Bob's go.
TEST_F(ForwardFlowTest, TheChannelLegWaitsForTheServiceAnswerBeforeTheNextLeg) {
    struct Case {
        const char* name;
        ForwardSource (*source)();
        QString answer;  // "channel_ack", "error", or "" when the write throws
        QString toast;
        int staged;
    };
    const Case cases[] = {
        {"text acknowledged", storedText, "channel_ack", "Forwarded to 2", 0},
        {"text refused", storedText, "error", "failure: Forwarded to 1 of 2. Couldn't forward to #general", 0},
        {"text not written", storedText, "", "failure: Forwarded to 1 of 2. Couldn't forward to #general", 0},
        {"photo acknowledged", storedPhoto, "channel_ack", "Forwarded to 2", 7},
        {"photo refused", storedPhoto, "error", "failure: Forwarded to 1 of 2. Couldn't forward to #general", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sends = ChannelSocketSends{};
        sends.writeThrows = c.answer.isEmpty();
        toasts.clear();
        auto flow = chosen(c.source());
        ASSERT_TRUE(flow->start());
        EXPECT_TRUE(flow->showsProgress());
        EXPECT_TRUE(flow->running());
        drain();
        if (!c.answer.isEmpty()) {
            ASSERT_EQ(sends.frames.size(), 1u);
            EXPECT_EQ(sends.frames[0].type, QStringLiteral("channel_send"));
            EXPECT_EQ(sends.frames[0].channelId, QStringLiteral("ch-gen"));
            EXPECT_EQ(sends.frames[0].text, c.source().plainText);
            EXPECT_EQ(flow->progressText(), QStringLiteral("Forwarding 1 of 2…"));
            // Nothing further until the service answers.
            EXPECT_TRUE(sends.conversationSends.isEmpty());
            EXPECT_TRUE(toasts.isEmpty());
            sends.answer(sends.frames[0].clientId, c.answer);
            drain();
        }
        EXPECT_EQ(sends.conversationSends.size(), 1);
        EXPECT_TRUE(sends.conversationSends.value(0).startsWith(QStringLiteral("c-bob|")));
        EXPECT_EQ(sends.staged, c.answer.isEmpty() ? 0 : c.staged);
        EXPECT_EQ(toasts, QStringList{c.toast});
        EXPECT_FALSE(flow->running());
        EXPECT_FALSE(flow->start()) << "a flow forwards once";
    }
}

// A channel photo forwarded within its own server is copied by the service
// ("channel_forward"), its caption the text with its mentions kept.
TEST_F(ForwardFlowTest, AChannelPhotoIntoAnotherChannelIsCopiedByTheService) {
    ForwardSource source;
    source.text = QStringLiteral("hi <@u-ann>");
    source.plainText = QStringLiteral("hi @Ann");
    source.serverId = QStringLiteral("s-1");
    ChannelAttachmentDescriptor descriptor;
    descriptor.kind = QStringLiteral("image");
    descriptor.storageKey = QStringLiteral("com/key-9");
    descriptor.filename = QStringLiteral("cat.png");
    descriptor.size = 7;
    source.channelAttachment = ChannelAttachmentSource{descriptor, QStringLiteral("ch-src"), QStringLiteral("42")};
    auto flow = std::make_unique<ForwardFlow>(source, QStringLiteral("preview"), sends, downloads, reads, theme);
    QObject::connect(flow.get(), &ForwardFlow::finished, [this](const QString& text, bool) { toasts << text; });
    drain();
    flow->picker()->selection()->toggle(QStringLiteral("ch-gen"));
    ASSERT_TRUE(flow->start());
    EXPECT_TRUE(flow->showsProgress());
    drain();
    ASSERT_EQ(sends.frames.size(), 1u);
    EXPECT_EQ(sends.frames[0].type, QStringLiteral("channel_forward"));
    EXPECT_EQ(sends.frames[0].text, QStringLiteral("hi <@u-ann>"));
    EXPECT_EQ(downloads.channelCount, 0) << "nothing downloaded for a copy at the service";
    sends.answer(sends.frames[0].clientId, QStringLiteral("channel_ack"));
    drain();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Forwarded")});
}

}  // namespace
}  // namespace kavru::forwarding
