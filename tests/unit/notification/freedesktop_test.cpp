// The freedesktop layer against our own notification server on a private
// session bus.

#include "core/notification/notification_gateway.h"
#include "core/notification/message_notifier.h"
#include "core/notification/notification_handler.h"
#include "core/notification/notification_ids.h"
#include "core/notification/notification_service.h"
#include "platform/notifications/freedesktop_notifications.h"
#include "tests/support/loop_test.h"
#include "tests/support/notification_server/test_notification_server.h"
#include "tests/unit/notification/notification_db.h"
#include "tests/unit/notification/notification_fakes.h"

#include "base/async/completer.h"
#include "base/random/random_source.h"
#include "base/log/log.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace kavru::notification {
namespace {

using kavru::test::PrivateBus;
using kavru::test::TestNotificationServer;
using platform::FreedesktopNotifications;
using platform::FreedesktopOptions;
using platform::NotificationKind;
using platform::NotificationRequest;
using platform::NotificationResponse;
using platform::ResponseKind;

PrivateBus& bus() {
    static PrivateBus* shared = new PrivateBus();  // one dbus-daemon per test program
    return *shared;
}

class FreedesktopTest : public kavru::test::LoopTest {
protected:
    void SetUp() override { server = std::make_unique<TestNotificationServer>(bus()); }
    void TearDown() override {
        clients.clear();
        server.reset();
        for (const auto& name : names) PrivateBus::disconnect(name);
    }

    FreedesktopNotifications& client(const QString& stateFile = {}, FreedesktopOptions options = {}) {
        const QString name = QStringLiteral("notification-client-%1").arg(++counter);
        names << name;
        options.stateFile = stateFile;
        clients.push_back(std::make_unique<FreedesktopNotifications>(bus().connect(name), options));
        return *clients.back();
    }
    static NotificationRequest request(int id, NotificationKind kind = NotificationKind::message,
                                       std::optional<QString> category = QStringLiteral("kavru.reply")) {
        NotificationRequest r;
        r.id = id;
        r.title = QStringLiteral("Alice");
        r.body = QStringLiteral("hello");
        r.payload = QStringLiteral("act:reply:c1");
        r.category = category;
        r.kind = kind;
        r.sound = kind != NotificationKind::call;
        return r;
    }
    void initialize(FreedesktopNotifications& facility) {
        NotificationGateway gateway(test::english(), facility);
        platform::NotificationResponseHandler handler = [this](NotificationResponse r) -> QCoro::Task<void> {
            responses.push_back(std::move(r));
            co_return;
        };
        runTask(gateway.initialize(handler));
    }
    void waitFor(const std::function<bool()>& predicate) { EXPECT_TRUE(QTest::qWaitFor(predicate, 5000)); }

    std::unique_ptr<TestNotificationServer> server;
    std::vector<std::unique_ptr<FreedesktopNotifications>> clients;
    QStringList names;
    int counter = 0;
    std::vector<NotificationResponse> responses;
    QTemporaryDir dir;
};

TEST_F(FreedesktopTest, NotifyCarriesActionsHintsAndReplacesInPlace) {
    auto& facility = client();
    initialize(facility);
    auto first = request(5);
    first.body = QStringLiteral("a <b href=x> & c");
    runTask(facility.show(first));
    auto notifies = server->notifies();
    ASSERT_EQ(notifies.size(), 1u);
    const auto& n = notifies[0];
    EXPECT_EQ(n.appName, "Kavru");
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_EQ(n.summary, "Alice");
    EXPECT_EQ(n.body, "a &lt;b href=x&gt; &amp; c");
    EXPECT_EQ(n.actions, (QStringList{"default", "", "inline-reply", "Reply"}));
    EXPECT_EQ(n.hints.value("desktop-entry").toString(), "kavru");
    EXPECT_EQ(n.hints.value("sound-name").toString(), "message-new-instant");
    EXPECT_EQ(n.hints.value("category").toString(), "im.received");
    EXPECT_EQ(n.hints.value("urgency").toInt(), 1);
    EXPECT_EQ(n.hints.value("x-kde-reply-placeholder-text").toString(), "Reply");
    EXPECT_EQ(n.hints.value("x-kde-reply-submit-button-text").toString(), "Send");
    EXPECT_EQ(n.expireTimeout, -1);

    runTask(facility.show(request(5)));
    ASSERT_EQ(server->notifies().size(), 2u);
    EXPECT_EQ(server->notifies()[1].replacesId, n.id);
    EXPECT_EQ(server->open.size(), 1u);

    runTask(facility.show(request(9, NotificationKind::call, std::nullopt)));
    const auto ring = server->notifies().back();
    EXPECT_EQ(ring.actions, (QStringList{"default", ""}));
    EXPECT_EQ(ring.hints.value("urgency").toInt(), 2);
    EXPECT_EQ(ring.expireTimeout, 0);
    EXPECT_TRUE(ring.hints.value("suppress-sound").toBool());
    EXPECT_EQ(ring.hints.value("category").toString(), "call.incoming");

    runTask(facility.show(request(10, NotificationKind::retry, QStringLiteral("kavru.retry"))));
    const auto retry = server->notifies().back();
    EXPECT_EQ(retry.actions, (QStringList{"default", "", "kavru.retry", "Retry"}));
    EXPECT_EQ(retry.hints.value("category").toString(), "im.error");
    runTask(facility.show(request(11, NotificationKind::missedCall, std::nullopt)));
    EXPECT_EQ(server->notifies().back().hints.value("category").toString(), "call.unanswered");
}

TEST_F(FreedesktopTest, WithoutInlineReplyOrMarkupTheReplyDegradesToAClick) {
    server->setCapabilities({"actions", "body"});
    auto& facility = client();
    initialize(facility);
    auto r = request(5);
    r.body = QStringLiteral("1 < 2 & 3");
    runTask(facility.show(r));
    const auto n = server->notifies().back();
    EXPECT_EQ(n.actions, (QStringList{"default", ""}));
    EXPECT_FALSE(n.hints.contains("x-kde-reply-placeholder-text"));
    EXPECT_EQ(n.body, "1 < 2 & 3");
}

TEST_F(FreedesktopTest, PicturesTravelAsImageDataAndARefusalIsSentAgainWithout) {
    const QString path = dir.filePath("face.png");
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(path));
    auto& facility = client();
    initialize(facility);
    auto r = request(5);
    r.picturePath = path;
    runTask(facility.show(r));
    EXPECT_EQ(server->notifies().back().imageSignature, "(iiibiiay)");
    const auto data = qvariant_cast<QDBusArgument>(server->notifies().back().hints.value("image-data"));
    int width = 0, height = 0;
    data.beginStructure();
    data >> width >> height;
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 85);

    server->refuseImages = true;
    NotificationGateway gateway(test::english(), facility);
    MessageExtras extras;
    extras.picturePath = path;
    runTask(gateway.showDesktopMessage("hi", "c2", "msg:c2", "Bob", extras));
    const auto notifies = server->notifies();
    ASSERT_GE(notifies.size(), 3u);
    EXPECT_FALSE(notifies[notifies.size() - 2].imageSignature.isEmpty());
    EXPECT_TRUE(notifies.back().imageSignature.isEmpty());
    EXPECT_EQ(server->open.size(), 2u);
}

TEST_F(FreedesktopTest, ClicksRetriesAndRepliesBecomeResponses) {
    auto& facility = client();
    // A click before initialisation is kept as the launch response.
    runTask(facility.show(request(5)));
    const uint sid = server->notifies().back().id;
    server->emitAction(sid, "default");
    waitFor([&] { return runTask(facility.launchResponse()).has_value(); });
    const auto launch = runTask(facility.launchResponse());
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->id, 5);
    EXPECT_EQ(launch->kind, ResponseKind::selectedNotification);
    EXPECT_EQ(launch->payload, "act:reply:c1");
    EXPECT_TRUE(responses.empty());

    initialize(facility);
    server->emitReplied(sid, "typed text");
    waitFor([&] { return responses.size() == 1; });
    EXPECT_EQ(responses[0].kind, ResponseKind::selectedAction);
    EXPECT_EQ(responses[0].actionId, "kavru.reply");
    EXPECT_EQ(responses[0].input, QStringLiteral("typed text"));
    EXPECT_EQ(responses[0].data.at("reply"), "typed text");
    EXPECT_EQ(responses[0].id, 5);

    auto retry = request(6, NotificationKind::retry, QStringLiteral("kavru.retry"));
    retry.payload = QStringLiteral("act:retry:R");
    runTask(facility.show(retry));
    server->emitAction(server->notifies().back().id, "kavru.retry");
    server->emitAction(4242, "default");  // not ours
    waitFor([&] { return responses.size() == 2; });
    EXPECT_EQ(responses[1].actionId, "kavru.retry");
    EXPECT_EQ(responses[1].payload, "act:retry:R");
}

TEST_F(FreedesktopTest, AnEarlierRunsNotificationClickedWhileStartingOpensAfterTheRestoredSession) {
    const QString state = dir.filePath("notifications.json");
    const QString conv = QStringLiteral("0e5b7a2c-1d3f-4a6b-8c9d-0123456789ab");
    auto earlier = request(notificationIdOf(conv));
    earlier.payload = "act:reply:" + conv + ":M";
    runTask(client(state).show(earlier));
    const uint sid = server->notifies().back().id;
    clients.clear();  // that run has ended

    // The next run has made its facility but not initialised it yet.
    auto& next = client(state);
    server->emitAction(sid, "default");
    waitFor([&] { return runTask(next.launchResponse()).has_value(); });
    const auto launch = runTask(next.launchResponse());
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->id, earlier.id);
    EXPECT_EQ(launch->kind, ResponseKind::selectedNotification);
    EXPECT_EQ(launch->payload, earlier.payload);

    test::FakeNavigator navigator;
    test::FakePanes panes;
    NotificationRouter router{navigator, panes};
    test::FakeWindow window;
    test::FakeReplies replies;
    test::FakeDirectory directory;
    ChannelTargets targets{directory};
    NotificationHandler handler{test::english(), next, router, window, replies, replies, targets};
    NotificationService service(handler);
    runTask(service.startSession());
    EXPECT_TRUE(navigator.log.empty());  // kept until the restored session opens it
    runTask(service.openLaunchNotification());
    drain();
    EXPECT_EQ(window.raises, 1);
    EXPECT_EQ(navigator.log, (std::vector<QString>{"go /home", "push /chat/" + conv}));
    EXPECT_TRUE(replies.log.empty());
}

TEST_F(FreedesktopTest, CloseReasonsDropEntriesByThePersistenceCapability) {
    const struct {
        bool persistence;
        uint reason;
        bool kept;
    } cases[] = {
        {true, 1, true}, {true, 2, false}, {true, 3, false}, {true, 4, true}, {false, 1, false}, {false, 4, true},
    };
    for (const auto& c : cases) {
        server->setCapabilities(c.persistence ? TestNotificationServer::defaultCapabilities()
                                              : QStringList{"actions", "body"});
        server->restart();
        auto& facility = client();
        runTask(facility.show(request(5)));
        runTask(facility.show(request(6)));
        server->emitClosed(server->notifies().at(server->notifies().size() - 2).id, c.reason);
        // The second id is closed by the user: its drop proves the first signal arrived.
        server->emitClosed(server->notifies().back().id, 2);
        waitFor([&] {
            const auto ids = facility.registeredIds();
            return std::find(ids.begin(), ids.end(), 6) == ids.end();
        });
        EXPECT_EQ(facility.registeredIds(), c.kept ? std::vector<int>{5} : std::vector<int>{})
            << c.persistence << " " << c.reason;
    }
}

TEST_F(FreedesktopTest, IdsReloadOnlyForTheSameBusAndServer) {
    const QString state = dir.filePath("state/notifications.json");
    {
        auto& first = client(state);
        auto r = request(5);
        r.body = QStringLiteral("very private words");
        runTask(first.show(r));
        first.waitForStateWritten();
    }
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_FALSE(saved.contains("very private words"));
    EXPECT_FALSE(saved.contains("Alice"));
    EXPECT_TRUE(saved.contains("act:reply:c1"));
    EXPECT_EQ(file.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const uint earlier = server->notifies().back().id;

    // The next run on the same server picks the entry up: a redraw of it
    // withdraws it, a show replaces it in place.
    auto& second = client(state);
    EXPECT_TRUE(runTask(second.connectServer()));
    EXPECT_EQ(second.registeredIds(), std::vector<int>{5});
    runTask(second.show(request(5)));
    EXPECT_EQ(server->notifies().back().replacesId, earlier);

    // A restarted server is another program's: nothing stale is replaced.
    server->restart();
    auto& third = client(state);
    EXPECT_TRUE(runTask(third.connectServer()));
    EXPECT_TRUE(third.registeredIds().empty());
    waitFor([&] { return second.registeredIds().empty(); });
    runTask(second.show(request(5)));
    EXPECT_EQ(server->notifies().back().replacesId, 0u);
}

TEST_F(FreedesktopTest, ARedrawOfAnEarlierRunsEntryWithdrawsIt) {
    const QString state = dir.filePath("notifications.json");
    auto& earlier = client(state);
    runTask(earlier.show(request(notificationIdOf(u"c1"))));
    earlier.waitForStateWritten();
    auto& next = client(state);
    NotificationGateway gateway(test::english(), next);
    EXPECT_FALSE(runTask(gateway.redrawDesktopMessage("hello", "c1", "", "Alice")));
    ASSERT_FALSE(server->closes().empty());
    EXPECT_TRUE(server->open.empty());
}

TEST_F(FreedesktopTest, EachServerIsAskedOnceWhoItIs) {
    std::vector<QString> lines;
    auto previous = log::setSink([&](log::Level, const QString& line) { lines.push_back(line); });
    const int throttle = log::setThrottleWindowMs(0);  // the same server twice writes the same line
    const auto described = [&] {
        return std::count_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.contains("notification server: kavru-test-notification-server 1 by Kavru tests");
        });
    };
    auto& facility = client();
    initialize(facility);
    runTask(facility.show(request(5)));
    runTask(facility.show(request(6)));
    runTask(facility.cancel(5));
    waitFor([&] { return described() == 1; });

    server->restart();  // another server: asked again at the first contact
    waitFor([&] { return facility.registeredIds().empty(); });
    runTask(facility.show(request(5)));
    waitFor([&] { return described() == 2; });
    drain();
    log::setSink(previous);
    log::setThrottleWindowMs(throttle);
    EXPECT_EQ(std::count_if(server->calls.begin(), server->calls.end(),
                            [](const auto& call) { return call.method == "GetServerInformation"; }),
              2);
}

TEST_F(FreedesktopTest, WithAServerNeitherOnTheBusNorStartableShowsCompleteUndrawnAndLogOnce) {
    server.reset();
    std::vector<QString> lines;
    auto previous = log::setSink([&](log::Level, const QString& line) { lines.push_back(line); });
    auto& facility = client();
    initialize(facility);
    runTask(facility.show(request(1)));
    runTask(facility.show(request(2)));
    runTask(facility.cancel(1));
    log::setSink(previous);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const QString& l) { return l.contains("no notification server"); }),
              1);
    EXPECT_TRUE(facility.registeredIds().empty());
    // The premise: nobody owns the name and the bus has nobody to start for it.
    names << QStringLiteral("notification-probe");
    QDBusConnection probe = bus().connect(QStringLiteral("notification-probe"));
    EXPECT_FALSE(probe.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value());
    EXPECT_FALSE(
        probe.interface()->activatableServiceNames().value().contains(QStringLiteral("org.freedesktop.Notifications")));
}

// Many desktops have the bus start their notification server on demand.
TEST_F(FreedesktopTest, AServerTheBusStartsOnDemandIsStartedAndDraws) {
    server.reset();
    server = std::make_unique<TestNotificationServer>(bus(), TestNotificationServer::defaultCapabilities(),
                                                      TestNotificationServer::Start::onDemand);
    auto& facility = client();
    initialize(facility);
    runTask(facility.show(request(5)));
    EXPECT_EQ(server->starts, 1);
    ASSERT_EQ(server->notifies().size(), 1u);
    EXPECT_EQ(server->notifies()[0].actions, (QStringList{"default", "", "inline-reply", "Reply"}));
    EXPECT_EQ(facility.registeredIds(), std::vector<int>{5});
    runTask(facility.show(request(5)));
    ASSERT_EQ(server->notifies().size(), 2u);
    EXPECT_EQ(server->notifies()[1].replacesId, server->notifies()[0].id);
    EXPECT_EQ(server->open.size(), 1u);
    EXPECT_EQ(server->starts, 1);
}

// What is asked of one id while its draw is still unanswered happens after
// that draw, to what it put up.
TEST_F(FreedesktopTest, OperationsOnOneIdWaitForTheDrawInFlight) {
    const struct {
        const char* then;
        std::function<QCoro::Task<void>(FreedesktopNotifications&)> ask;
        std::size_t open;
        std::vector<int> ids;
    } cases[] = {
        {"withdraw", [](FreedesktopNotifications& f) { return f.cancel(5); }, 0, {}},
        {"clear all", [](FreedesktopNotifications& f) { return f.cancelAll(); }, 0, {}},
        {"draw again", [](FreedesktopNotifications& f) { return f.show(request(5)); }, 1, {5}},
    };
    for (const auto& c : cases) {
        server->restart();
        auto& facility = client();
        initialize(facility);
        const std::size_t before = server->notifies().size();
        server->holdAnswers(true);
        auto drawing = facility.show(request(5));
        waitFor([&] { return server->notifies().size() == before + 1; });
        auto asked = c.ask(facility);
        server->holdAnswers(false);
        runTask(std::move(drawing));
        runTask(std::move(asked));
        EXPECT_EQ(server->open.size(), c.open) << c.then;
        EXPECT_EQ(facility.registeredIds(), c.ids) << c.then;
        if (server->notifies().size() == before + 2) {
            EXPECT_EQ(server->notifies().back().replacesId, server->notifies()[before].id) << c.then;
        }
    }
}

// The state file is written by a worker, never by the loop that draws.
TEST_F(FreedesktopTest, TheStateFileIsWrittenAwayFromTheLoop) {
    QThreadPool workers;
    workers.setMaxThreadCount(1);
    std::promise<void> opened;
    workers.start([gate = opened.get_future().share()] { gate.wait(); });  // the only worker is busy
    FreedesktopOptions options;
    options.workers = &workers;
    const QString state = dir.filePath("notifications.json");
    auto& facility = client(state, options);
    runTask(facility.show(request(5)));
    EXPECT_FALSE(QFile::exists(state));
    opened.set_value();
    facility.waitForStateWritten();
    QFile file(state);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\"server_id\""));
    clients.clear();  // before its workers go
}

// The picture is read and decoded by a worker: the loop goes on meanwhile.
TEST_F(FreedesktopTest, PicturesAreDecodedAwayFromTheLoop) {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    // A pipe: reading it waits until the test has written the picture.
    const QString path = dir.filePath("face-pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    auto& facility = client();
    initialize(facility);
    std::atomic<bool> loopTurned{false};
    std::thread writer([&] {
        QFile pipe(path);
        if (!pipe.open(QIODevice::WriteOnly)) return;  // waits for the reader
        // The loop answers while the picture is being read, unless it is the reader.
        auto answered = std::make_shared<std::promise<void>>();
        auto answer = answered->get_future();
        QMetaObject::invokeMethod(
            &facility, [answered] { answered->set_value(); }, Qt::QueuedConnection);
        loopTurned = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        pipe.write(png);
        pipe.close();
    });
    auto r = request(5);
    r.picturePath = path;
    runTask(facility.show(r));
    writer.join();
    EXPECT_TRUE(loopTurned);
    ASSERT_EQ(server->notifies().size(), 1u);
    EXPECT_EQ(server->notifies()[0].imageSignature, "(iiibiiay)");
}

// From the stored message to the bus: a photo from a sender with a profile
// photo carries that picture, scaled down, as "image-data".
class PictureReader final : public SignedInDevice {
public:
    QCoro::Task<std::optional<QString>> getUserId() override { co_return QStringLiteral("me"); }
    QCoro::Task<std::optional<int64_t>> getDeviceId() override { co_return 1; }
};

class FreedesktopPictureTest : public test::NotificationDbTest {
protected:
    void TearDown() override {
        facility.reset();
        PrivateBus::disconnect(QStringLiteral("notification-picture-client"));
    }

    TestNotificationServer server{bus()};
    std::unique_ptr<FreedesktopNotifications> facility = std::make_unique<FreedesktopNotifications>(
        bus().connect(QStringLiteral("notification-picture-client")), FreedesktopOptions{});
    PictureReader session;
    NotificationPreviewToggleService previews{keychain};
    ReadReceiptToggleService receipts{keychain};
    test::FakeSender sender;
    test::FakeSocket socket;
    SeededRandom random{5};
};

TEST_F(FreedesktopPictureTest, APhotoFromASenderWithAProfilePhotoCarriesTheirPicture) {
    name("alice", QStringLiteral("Alice"));
    QImage face(400, 300, QImage::Format_RGB32);
    face.fill(Qt::blue);
    ASSERT_TRUE(face.save(cachePicture("user", "alice"), "PNG"));
    addDirect("c1", "alice", 1);
    addMessage("m1", "c1", "alice", "", 1000, test::attachmentOf(chat::v1::ATTACHMENT_KIND_IMAGE));

    DesktopWsMessageNotifier notifier(MessageNotifierDeps{test::english(), *facility, *db, session, previews, receipts,
                                                          sender, socket, random, [] { return int64_t(1); },
                                                          avatarRoot()});
    sync::InboundMessageStored stored;
    stored.conversationId = QStringLiteral("c1");
    runTask(notifier.showForStoredMessage(stored));

    ASSERT_EQ(server.notifies().size(), 1u);
    const auto notify = server.notifies().back();
    EXPECT_EQ(notify.summary, "Alice");
    EXPECT_EQ(notify.body, QStringLiteral("📷 Photo"));
    ASSERT_EQ(notify.imageSignature, "(iiibiiay)");
    const auto data = qvariant_cast<QDBusArgument>(notify.hints.value("image-data"));
    int width = 0, height = 0;
    data.beginStructure();
    data >> width >> height;
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 96);
}

}  // namespace
}  // namespace kavru::notification
