#pragma once

// The notification facility over the freedesktop D-Bus interface
// (org.freedesktop.Notifications on the session bus).
//
// The server picks its own ids and knows nothing of threads, categories,
// payloads, the list of shown notifications or what launched the program, so
// this layer keeps a registry: our id → the server's id, kind, thread,
// category, payload and (this run only) title and body. A show with an id
// that the registry holds replaces the server's notification in place
// (replaces_id). Ids and payloads, never texts, are written to a state file
// (0600) together with the bus id and the server's unique name; they are read
// back only when both still match, so a stale id never replaces another
// program's notification. An entry of an earlier run has no texts, so a
// redraw of it withdraws it.
//
// Categories become actions: "default" is the body click; the retry category
// adds its button; the reply category adds an "inline-reply" action only
// where the server offers "inline-reply" (a reply arrives as
// NotificationReplied) and otherwise degrades to a click.
//
// A response that arrives before `initialize` is kept as the launch
// response. The registry is read at the first contact with the server, so a
// response to an id that is not yet known makes that contact first: a click
// on an earlier run's notification while the program starts is found too.
// A server that is not running but that the bus can start on demand is
// started by the first call; without any server a show completes undrawn
// (logged once per run). Every call gives up after the configured time.
//
// Operations on one id run in the order they were asked, each after the
// previous one has been answered: a withdraw asked while the draw is in
// flight withdraws what that draw put up, and a second draw replaces the
// first. Pictures are decoded and the state file is written on worker
// threads.

#include "base/async/lifetime.h"
#include "base/async/serial_chain.h"
#include "base/async/single_flight.h"
#include "platform/notifications/notification_facility.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QDBusServiceWatcher;
class QThreadPool;

namespace kavru::platform {

struct StateFileWriter;

struct FreedesktopOptions {
    // Where ids and payloads persist between runs; empty: nothing persists.
    QString stateFile;
    // The name of the program's .desktop file, without ".desktop".
    QString desktopEntry = QStringLiteral("kavru");
    QString appName = QStringLiteral("Kavru");
    int callTimeoutMs = 5000;
    // Pictures are scaled to fit this many pixels on their longer side.
    int maxPictureSide = 128;
    // Where pictures are decoded and the state file is written; null: the
    // application's shared pool.
    QThreadPool* workers = nullptr;
};

class FreedesktopNotifications final : public QObject, public NotificationFacility {
    Q_OBJECT
public:
    FreedesktopNotifications(QDBusConnection bus, FreedesktopOptions options);
    ~FreedesktopNotifications() override;

    QCoro::Task<void> initialize(std::vector<NotificationCategory> categories,
                                 NotificationResponseHandler onResponse) override;
    QCoro::Task<void> show(NotificationRequest request) override;
    QCoro::Task<std::vector<ShownNotification>> shown() override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<void> cancelAll() override;
    QCoro::Task<std::optional<NotificationResponse>> launchResponse() override;

    // The server's capabilities as last read (empty before the first contact).
    QStringList capabilities() const { return capabilities_; }
    // Our ids the registry holds now.
    std::vector<int> registeredIds() const;
    // Contacts the server (and reads the state file) now; false without one.
    QCoro::Task<bool> connectServer();
    // Blocks until every state write asked so far has reached the disk.
    void waitForStateWritten() const;

private Q_SLOTS:
    void onClosed(uint serverId, uint reason);
    void onAction(uint serverId, const QString& actionKey);
    void onReplied(uint serverId, const QString& text);

private:
    struct Entry {
        uint serverId = 0;
        NotificationKind kind = NotificationKind::message;
        QString thread;
        QString category;
        QString payload;
        QString title;  // this run only
        QString body;   // this run only
        bool thisRun = false;
    };

    // What the server reported about one of its notifications: an action
    // key, or the text of an inline reply.
    struct ServerSignal {
        bool replied = false;
        QString value;
    };

    QCoro::Task<bool> contactServer();
    QCoro::Task<QString> ownerOfService();
    QCoro::Task<bool> startableByBus();
    QCoro::Task<void> inOrder(int id, std::function<QCoro::Task<void>()> op);
    QCoro::Task<void> showNow(NotificationRequest request);
    QCoro::Task<void> cancelNow(int id);
    QThreadPool* workers() const;
    QCoro::Task<void> describeServer();
    void respond(uint serverId, ServerSignal signal);
    QCoro::Task<void> respondOnceKnown(uint serverId, ServerSignal signal);
    std::optional<NotificationResponse> responseOf(int id, const ServerSignal& signal) const;
    void serverGone();
    void noServer(const QString& why);
    void deliver(NotificationResponse response);
    std::optional<int> idOfServerId(uint serverId) const;
    void dropEntry(int id);
    void loadState(const QString& busId, const QString& server);
    void saveState() const;
    QString categoryActionTitle(const QString& category) const;

    QDBusConnection bus_;
    FreedesktopOptions options_;
    QDBusServiceWatcher* watcher_ = nullptr;
    SingleFlight<bool> contact_;
    QString server_;  // the unique name of the server we last spoke to; empty: none known
    QString busId_;
    QStringList capabilities_;
    std::map<int, Entry> entries_;
    // Operations in flight or waiting, by our id.
    std::map<int, std::unique_ptr<SerialChain>> queues_;
    std::shared_ptr<StateFileWriter> stateWriter_;
    std::vector<NotificationCategory> categories_;
    NotificationResponseHandler handler_;
    std::optional<NotificationResponse> launch_;
    bool loggedNoServer_ = false;
    Lifetime lifetime_;
};

}  // namespace kavru::platform
