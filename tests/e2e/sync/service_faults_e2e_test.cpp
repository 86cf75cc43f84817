// The development service failing under two complete clients: killed with
// SIGKILL and started again over the same data in the middle of a burst of
// sends in both directions, and one endpoint that answers 500 or nothing at
// all. Every message reaches the other side exactly once, nothing queued is
// lost, and a failed request ends with a line that says what went wrong while
// the rest of the program goes on working.
#include "sync_fixture.h"

#include "core/messages/message_status.h"
#include "core/network/refusal_texts.h"
#include "net_rig.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kavru::synce2e {
namespace {

// The service keeps its data in a folder, so it can be killed and started
// again over it on the same port, where the clients find it again.
class ServiceFaultsE2E : public SyncE2E {
protected:
    ServiceFaultsE2E() {
        serviceArgs = {QStringLiteral("--data"), dir.filePath(QStringLiteral("service")),
                       QStringLiteral("--no-media-room")};
    }

    // Unlike pendingOf, an unanswered question counts as something pending.
    bool nothingPendingFor(const Identity& who) {
        const nete2e::ControlAnswer stored = control->get("/_test/users/" + who.userId.toStdString() + "/stored");
        if (stored.status != 200) return false;
        for (const auto& d : stored.body.value("devices", Json::array())) {
            if (d.value("device_id", int64_t(0)) == int64_t(who.deviceId) && !d.value("pending", Json::array()).empty())
                return false;
        }
        return true;
    }
};

bool acceptedSend(const sync::MessageSendResult& r) {
    return std::holds_alternative<sync::MessageSendSuccess>(r);
}

// Every text once, and every row readable.
void expectEachOnce(const std::vector<storage::Message>& rows, const QSet<QString>& expected, const char* who) {
    QSet<QString> seen;
    for (const auto& m : rows) {
        EXPECT_FALSE(seen.contains(m.content)) << who << " shows twice: " << m.content.toStdString();
        seen.insert(m.content);
        EXPECT_FALSE(m.unreadable) << who << ": " << m.id.toStdString();
    }
    QStringList missing = (expected - seen).values();
    QStringList unexpected = (seen - expected).values();
    missing.sort();
    unexpected.sort();
    EXPECT_TRUE(missing.isEmpty()) << who << " lacks " << missing.join(", ").toStdString();
    EXPECT_TRUE(unexpected.isEmpty()) << who << " shows " << unexpected.join(", ").toStdString();
}

TEST_F(ServiceFaultsE2E, ServiceKilledMidBurstAndStartedAgainDeliversEverythingOnce) {
    auto alice = newClient(QStringLiteral("alice"));
    auto bob = newClient(QStringLiteral("bob"));
    Chatting chat;
    ASSERT_NO_FATAL_FAILURE(startChatting(*alice, *bob, chat));
    const Identity& a = chat.a;
    const Identity& b = chat.b;
    const QString& conv = chat.conv;

    QSet<QString> sent;
    const auto sendBoth = [&](const QString& phase, int i) {
        const QString fromAlice = QStringLiteral("a-%1-%2").arg(phase).arg(i);
        const QString fromBob = QStringLiteral("b-%1-%2").arg(phase).arg(i);
        ASSERT_TRUE(acceptedSend(alice->send(conv, fromAlice))) << fromAlice.toStdString();
        ASSERT_TRUE(acceptedSend(bob->send(conv, fromBob))) << fromBob.toStdString();
        sent << fromAlice << fromBob;
    };

    // Before: a settled exchange.
    for (int i = 0; i < 5; ++i) sendBoth(QStringLiteral("before"), i);
    ASSERT_TRUE(waitFor([&] { return alice->messages(conv).size() == 10 && bob->messages(conv).size() == 10; }));

    // During: the service dies right after a burst of writes, the last of
    // them read but not yet stored; sends go on while it is away, and it
    // comes back over the same data.
    for (int i = 0; i < 10; ++i) sendBoth(QStringLiteral("during"), i);
    for (const Identity* who : {&a, &b}) {
        const Json lose{{"user_id", who->userId.toStdString()}, {"frame_type", "send_message"}, {"count", 2}};
        ASSERT_EQ(control->post("/_test/lose-frames", lose).status, 204);
    }
    for (int i = 10; i < 12; ++i) sendBoth(QStringLiteral("during"), i);
    ASSERT_TRUE(waitFor([&] { return alice->outboxCount() == 0 && bob->outboxCount() == 0; }));
    // The lost frames have been read: a message sent after them has arrived.
    ASSERT_TRUE(acceptedSend(alice->send(conv, QStringLiteral("a-during-read"))));
    sent << QStringLiteral("a-during-read");
    ASSERT_TRUE(waitFor([&] {
        const auto rows = bob->messages(conv);
        return std::any_of(rows.begin(), rows.end(), [](const auto& m) { return m.content == "a-during-read"; });
    }));
    service->killHard();
    for (int i = 12; i < 20; ++i) sendBoth(QStringLiteral("during"), i);
    ASSERT_TRUE(waitFor([&] { return !alice->connected() && !bob->connected(); }));
    ASSERT_TRUE(service->restart());
    ASSERT_TRUE(waitFor([&] { return alice->connected() && bob->connected(); }, 30000)) << "no reconnect";

    // After.
    for (int i = 0; i < 5; ++i) sendBoth(QStringLiteral("after"), i);

    const auto settled = [&] {
        return alice->outboxCount() == 0 && bob->outboxCount() == 0 &&
               alice->messages(conv).size() >= size_t(sent.size()) && bob->messages(conv).size() >= size_t(sent.size());
    };
    EXPECT_TRUE(waitFor(settled, 60000)) << "alice " << alice->messages(conv).size() << ", bob "
                                         << bob->messages(conv).size() << " of " << sent.size();
    EXPECT_TRUE(waitFor([&] { return nothingPendingFor(a) && nothingPendingFor(b); }, 20000));
    // Anything doubled would show up by now.
    waitFor([] { return false; }, 500);
    expectEachOnce(alice->messages(conv), sent, "alice");
    expectEachOnce(bob->messages(conv), sent, "bob");
    for (const auto& m : alice->messages(conv)) {
        if (m.senderId == a.userId) {
            EXPECT_GE(m.status, messages::MessageStatus::sent) << m.content.toStdString();
        }
    }
}

// One endpoint fails (500) or never answers while the socket is up: the
// request ends with its line, messages go on both ways meanwhile, and the
// same request succeeds once the endpoint is back.
TEST_F(ServiceFaultsE2E, AFailingOrSilentEndpointEndsWithALineAndTheRestGoesOn) {
    struct Case {
        const char* mode;
        const char* line;
    };
    const Case cases[] = {
        {"error", "Something went wrong. Try again."},
        {"hang", "Couldn't reach the server. Check your connection."},
    };
    // A short transport limit stands for the program's own: the endpoint
    // stays silent for as long as the request is open.
    auto alice = newClient(QStringLiteral("alice"), 2000);
    auto bob = newClient(QStringLiteral("bob"));
    Chatting chat;
    ASSERT_NO_FATAL_FAILURE(startChatting(*alice, *bob, chat));
    const QString& conv = chat.conv;

    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto carol = newClient(QStringLiteral("carol-%1").arg(c.mode));
        const Identity who = signUp(*carol, QStringLiteral("carol"));
        const Json fault{{"method", "POST"}, {"route", "/v1/conversations"}, {"mode", c.mode}};
        ASSERT_EQ(control->post("/_test/endpoint-faults", fault).status, 204);

        // The request is in flight (or already refused) while the chat goes on.
        struct Outcome {
            bool done = false;
            std::exception_ptr error;
        };
        auto outcome = std::make_shared<Outcome>();
        auto asking = [](SyncClient* client, QString peer, std::shared_ptr<Outcome> o) -> QCoro::Task<void> {
            try {
                co_await conversation::ensureDirectConversation(*client->conversationServices, *client->rows, peer);
            } catch (...) {
                o->error = std::current_exception();
            }
            o->done = true;
        }(alice.get(), who.userId, outcome);
        const QString text = QStringLiteral("still here %1").arg(++round);
        ASSERT_TRUE(acceptedSend(bob->send(conv, text)));
        ASSERT_TRUE(acceptedSend(alice->send(conv, text + QStringLiteral(" too"))));
        EXPECT_TRUE(waitFor([&] {
            const auto rows = alice->messages(conv);
            return !rows.empty() &&
                   std::any_of(rows.begin(), rows.end(), [&](const auto& m) { return m.content == text; });
        }));
        EXPECT_TRUE(waitFor([&] {
            const auto rows = bob->messages(conv);
            return std::any_of(rows.begin(), rows.end(), [&](const auto& m) { return m.content == text + " too"; });
        }));

        ASSERT_TRUE(waitFor([&] { return outcome->done; }, 20000));
        ASSERT_TRUE(outcome->error) << "a failed request was reported as done";
        EXPECT_EQ(apiFailureLine(TextLanguage::english, outcome->error), QString::fromUtf8(c.line));
        EXPECT_TRUE(alice->connected());

        ASSERT_EQ(
            control
                ->post("/_test/endpoint-faults", {{"method", "POST"}, {"route", "/v1/conversations"}, {"mode", "off"}})
                .status,
            204);
        EXPECT_FALSE(alice->ensureDirect(who.userId).isEmpty());
    }
}

}  // namespace
}  // namespace kavru::synce2e
