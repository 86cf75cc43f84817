#include "platform/notifications/freedesktop_notifications.h"
#include "platform/notifications/notification_registry_file.h"

#include "base/async/guarded_awaitable.h"
#include "base/async/spawn.h"
#include "base/json/json.h"
#include "base/log/log.h"

#include <QBuffer>
#include <QCoroDBusPendingCall>
#include <QCoroFuture>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <mutex>
#include <set>

namespace kavru::platform {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kReplyCategory = QStringLiteral("kavru.reply");
const QString kRetryCategory = QStringLiteral("kavru.retry");

constexpr uint kClosedExpired = 1;
constexpr uint kClosedDismissed = 2;
constexpr uint kClosedByCall = 3;

// The picture of a notification as the "image-data" hint carries it.
struct ImageData {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

}  // namespace
}  // namespace kavru::platform

Q_DECLARE_METATYPE(kavru::platform::ImageData)

namespace kavru::platform {
namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const ImageData& image) {
    arg.beginStructure();
    arg << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample << image.channels
        << image.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ImageData& image) {
    arg.beginStructure();
    arg >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >> image.channels >>
        image.data;
    arg.endStructure();
    return arg;
}

void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<ImageData>();
        return true;
    }();
    (void)once;
}

// Reads the picture at `path` and decodes it straight to at most `maxSide`
// pixels on its longer side (a large photo is never decoded whole). Runs on
// a worker thread.
std::optional<ImageData> imageOf(const QString& path, int maxSide) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    file.close();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > maxSide || full.height() > maxSide))
        reader.setScaledSize(full.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = image.convertToFormat(QImage::Format_RGBA8888);
    ImageData out;
    out.width = image.width();
    out.height = image.height();
    out.rowStride = int(image.bytesPerLine());
    out.data = QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return out;
}

// Bodies are markup where the server says so: a message must not become a
// link or an image.
QString escapeMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        if (ch == u'&')
            out += QStringLiteral("&amp;");
        else if (ch == u'<')
            out += QStringLiteral("&lt;");
        else if (ch == u'>')
            out += QStringLiteral("&gt;");
        else
            out += ch;
    }
    return out;
}

QString categoryHint(NotificationKind kind) {
    switch (kind) {
    case NotificationKind::retry:
        return QStringLiteral("im.error");
    case NotificationKind::call:
        return QStringLiteral("call.incoming");
    case NotificationKind::missedCall:
        return QStringLiteral("call.unanswered");
    case NotificationKind::message:
    case NotificationKind::channel:
    case NotificationKind::friendRequest:
        break;
    }
    return QStringLiteral("im.received");
}

const char* kindName(NotificationKind kind) {
    switch (kind) {
    case NotificationKind::message:
        return "message";
    case NotificationKind::retry:
        return "retry";
    case NotificationKind::channel:
        return "channel";
    case NotificationKind::call:
        return "call";
    case NotificationKind::missedCall:
        return "missed_call";
    case NotificationKind::friendRequest:
        return "friend";
    }
    return "message";
}

NotificationKind kindFromName(const std::string& name) {
    for (auto kind : {NotificationKind::message, NotificationKind::retry, NotificationKind::channel,
                      NotificationKind::call, NotificationKind::missedCall, NotificationKind::friendRequest})
        if (name == kindName(kind)) return kind;
    return NotificationKind::message;
}

// Errors that mean nobody answers on the bus, as opposed to a refusal.
bool isNoServer(const QDBusError& error) {
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Writes the state file on worker threads. Writes may run in any order; one
// older than the state already on disk is skipped, so the newest one stays.
struct StateFileWriter {
    std::mutex fileMutex;  // one write at a time
    uint64_t newest = 0;   // the turn on disk; under fileMutex
    std::mutex countMutex;
    std::condition_variable idle;
    uint64_t asked = 0;  // under countMutex
    uint64_t done = 0;   // under countMutex

    void write(const QString& path, const std::string& text, uint64_t turn) {
        {
            std::lock_guard lock(fileMutex);
            if (turn > newest) {
                newest = turn;
                writeWhole(path, text);
            }
        }
        std::lock_guard lock(countMutex);
        ++done;
        idle.notify_all();
    }

    void waitUntilIdle() {
        std::unique_lock lock(countMutex);
        idle.wait(lock, [this] { return done == asked; });
    }

    static void writeWhole(const QString& path, const std::string& text) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            log::warning("Notifications", "the notification state could not be written");
            return;
        }
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text.data(), qint64(text.size()));
        if (!file.commit()) log::warning("Notifications", "the notification state could not be written");
    }
};

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, FreedesktopOptions options)
    : bus_(std::move(bus)), options_(std::move(options)), stateWriter_(std::make_shared<StateFileWriter>()) {
    registerTypes();
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onAction(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationReplied"), this,
                 SLOT(onReplied(uint, QString)));
    watcher_ = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString&) { serverGone(); });
}

FreedesktopNotifications::~FreedesktopNotifications() {
    // What this run drew must be known to the next one.
    waitForStateWritten();
}

QCoro::Task<bool> FreedesktopNotifications::connectServer() {
    auto op = [this] { return contactServer(); };
    co_return co_await contact_.run(op);
}

QCoro::Task<QString> FreedesktopNotifications::ownerOfService() {
    auto guard = lifetime_.guard();
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, QStringLiteral("GetNameOwner"))
        << kService;
    QDBusPendingCall call = bus_.asyncCall(ask, options_.callTimeoutMs);
    co_await guarded(guard, call);
    QDBusPendingReply<QString> owner = call;
    co_return owner.isError() ? QString() : owner.value();
}

QCoro::Task<bool> FreedesktopNotifications::startableByBus() {
    auto guard = lifetime_.guard();
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, QStringLiteral("ListActivatableNames"));
    QDBusPendingCall call = bus_.asyncCall(ask, options_.callTimeoutMs);
    co_await guarded(guard, call);
    QDBusPendingReply<QStringList> names = call;
    co_return !names.isError() && names.value().contains(kService);
}

QCoro::Task<bool> FreedesktopNotifications::contactServer() {
    if (!server_.isEmpty()) co_return true;
    auto guard = lifetime_.guard();
    QString owner = co_await guarded(guard, ownerOfService());
    if (owner.isEmpty()) {
        // Many desktops have the bus start their server on demand: the first
        // call to its name starts it.
        const bool startable = co_await guarded(guard, startableByBus());
        if (!startable) {
            noServer(QStringLiteral("%1 has no owner and the bus cannot start one").arg(kService));
            co_return false;
        }
    }
    if (busId_.isEmpty()) {
        const QDBusMessage idAsk =
            QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, QStringLiteral("GetId"));
        QDBusPendingCall idCall = bus_.asyncCall(idAsk, options_.callTimeoutMs);
        co_await guarded(guard, idCall);
        QDBusPendingReply<QString> id = idCall;
        if (!id.isError()) busId_ = id.value();
    }
    const QDBusMessage capsAsk =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    QDBusPendingCall capsCall = bus_.asyncCall(capsAsk, options_.callTimeoutMs);
    co_await guarded(guard, capsCall);
    QDBusPendingReply<QStringList> caps = capsCall;
    if (caps.isError()) {
        noServer(caps.error().message());
        co_return false;
    }
    if (owner.isEmpty()) {
        // Started by that call: the registry belongs to the server now running.
        owner = co_await guarded(guard, ownerOfService());
        if (owner.isEmpty()) {
            noServer(QStringLiteral("the notification server the bus started has left"));
            co_return false;
        }
    }
    capabilities_ = caps.value();
    loadState(busId_, owner);
    server_ = owner;
    spawn(describeServer(), "notification server information");
    co_return true;
}

QCoro::Task<void> FreedesktopNotifications::describeServer() {
    // Which server draws our notifications, for the log; nothing depends on it.
    auto guard = lifetime_.guard();
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
    QDBusPendingCall call = bus_.asyncCall(ask, options_.callTimeoutMs);
    co_await guarded(guard, call);
    const QDBusMessage reply = call.reply();
    const QVariantList info = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || info.size() != 4) {
        log::info("Notifications", QStringLiteral("the notification server did not describe itself"));
        co_return;
    }
    log::info("Notifications",
              QStringLiteral("notification server: %1 %2 by %3, protocol %4")
                  .arg(info[0].toString(), info[2].toString(), info[1].toString(), info[3].toString()));
}

void FreedesktopNotifications::serverGone() {
    // Ids of a server that left mean nothing to the next one.
    server_.clear();
    capabilities_.clear();
    entries_.clear();
}

void FreedesktopNotifications::noServer(const QString& why) {
    if (loggedNoServer_) return;
    loggedNoServer_ = true;
    log::warning("Notifications", QStringLiteral("no notification server on the bus: %1").arg(why));
}

QCoro::Task<void> FreedesktopNotifications::initialize(std::vector<NotificationCategory> categories,
                                                       NotificationResponseHandler onResponse) {
    categories_ = std::move(categories);
    handler_ = std::move(onResponse);
    auto guard = lifetime_.guard();
    co_await connectServer();
    (void)guard;
}

QString FreedesktopNotifications::categoryActionTitle(const QString& category) const {
    for (const auto& c : categories_)
        if (c.id == category) return c.actionTitle;
    return {};
}

QThreadPool* FreedesktopNotifications::workers() const {
    return options_.workers ? options_.workers : QThreadPool::globalInstance();
}

QCoro::Task<void> FreedesktopNotifications::inOrder(int id, std::function<QCoro::Task<void>()> op) {
    auto guard = lifetime_.guard();
    auto& queue = queues_[id];
    if (!queue) queue = std::make_unique<SerialChain>();
    std::exception_ptr failure;
    try {
        auto running = queue->enqueue<void>(std::move(op));
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (guard.alive()) {
        if (auto it = queues_.find(id); it != queues_.end() && it->second->pending() == 0) queues_.erase(it);
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> FreedesktopNotifications::show(NotificationRequest request) {
    const int id = request.id;
    std::function<QCoro::Task<void>()> op = [this, request = std::move(request)] { return showNow(request); };
    auto drawing = inOrder(id, std::move(op));
    co_await std::move(drawing);
}

QCoro::Task<void> FreedesktopNotifications::showNow(NotificationRequest request) {
    auto guard = lifetime_.guard();
    const bool reachable = co_await guarded(guard, connectServer());
    if (!reachable) co_return;

    std::optional<ImageData> image;
    if (!request.picturePath.isEmpty()) {
        const int side = options_.maxPictureSide;
        QFuture<std::optional<ImageData>> decoding =
            QtConcurrent::run(workers(), [path = request.picturePath, side] { return imageOf(path, side); });
        image = co_await guarded(guard, std::move(decoding));
    }

    uint replaces = 0;
    if (auto it = entries_.find(request.id); it != entries_.end()) replaces = it->second.serverId;

    QStringList actions{QStringLiteral("default"), QString()};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), options_.desktopEntry);
    if (request.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("category"), categoryHint(request.kind));
    const bool ringing = request.kind == NotificationKind::call;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(ringing ? 2 : 1));
    const QString category = request.category.value_or(QString());
    if (category == kRetryCategory) {
        actions << kRetryCategory << categoryActionTitle(kRetryCategory);
    } else if (category == kReplyCategory && capabilities_.contains(QStringLiteral("inline-reply"))) {
        for (const auto& c : categories_) {
            if (c.id != kReplyCategory) continue;
            actions << QStringLiteral("inline-reply") << c.actionTitle;
            hints.insert(QStringLiteral("x-kde-reply-placeholder-text"), c.placeholder);
            hints.insert(QStringLiteral("x-kde-reply-submit-button-text"), c.buttonTitle);
        }
    }
    if (image) hints.insert(QStringLiteral("image-data"), QVariant::fromValue(*image));
    const QString body =
        capabilities_.contains(QStringLiteral("body-markup")) ? escapeMarkup(request.body) : request.body;

    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    notify << options_.appName << replaces << QString() << request.title << body << actions << hints
           << int(ringing ? 0 : -1);
    QDBusPendingCall call = bus_.asyncCall(notify, options_.callTimeoutMs);
    co_await guarded(guard, call);
    QDBusPendingReply<uint> reply = call;
    if (reply.isError()) {
        if (isNoServer(reply.error())) {
            noServer(reply.error().message());
            co_return;
        }
        throw NotificationRefused(reply.error().message().toStdString());
    }
    if (auto earlier = idOfServerId(reply.value()); earlier && *earlier != request.id) dropEntry(*earlier);
    Entry entry;
    entry.serverId = reply.value();
    entry.kind = request.kind;
    entry.thread = request.thread.value_or(QString());
    entry.category = category;
    entry.payload = request.payload;
    entry.title = request.title;
    entry.body = request.body;
    entry.thisRun = true;
    entries_[request.id] = std::move(entry);
    saveState();
}

QCoro::Task<std::vector<ShownNotification>> FreedesktopNotifications::shown() {
    std::vector<ShownNotification> out;
    for (const auto& [id, entry] : entries_) {
        if (entry.thisRun)
            out.push_back({id, entry.title, entry.body});
        else
            out.push_back({id, QString(), QString()});
    }
    co_return out;
}

QCoro::Task<void> FreedesktopNotifications::cancel(int id) {
    std::function<QCoro::Task<void>()> op = [this, id] { return cancelNow(id); };
    auto withdrawing = inOrder(id, std::move(op));
    co_await std::move(withdrawing);
}

QCoro::Task<void> FreedesktopNotifications::cancelNow(int id) {
    auto guard = lifetime_.guard();
    const bool reachable = co_await guarded(guard, connectServer());
    auto it = entries_.find(id);
    if (it == entries_.end()) co_return;
    if (!reachable) {
        dropEntry(id);
        co_return;
    }
    QDBusMessage close =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    close << it->second.serverId;
    QDBusPendingCall call = bus_.asyncCall(close, options_.callTimeoutMs);
    co_await guarded(guard, call);
    QDBusPendingReply<> reply = call;
    if (reply.isError() && !isNoServer(reply.error())) throw NotificationRefused(reply.error().message().toStdString());
    dropEntry(id);
}

QCoro::Task<void> FreedesktopNotifications::cancelAll() {
    auto guard = lifetime_.guard();
    // Everything drawn or being drawn now is withdrawn once what is in flight
    // on its id has been answered.
    std::set<int> asked;
    for (const auto& [id, entry] : entries_) asked.insert(id);
    for (const auto& [id, queue] : queues_) asked.insert(id);
    std::vector<QCoro::Task<void>> withdrawals;
    for (int id : asked) withdrawals.push_back(cancel(id));
    std::exception_ptr first;
    for (auto& withdrawal : withdrawals) {
        try {
            co_await guarded(guard, std::move(withdrawal));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    // An earlier run's notifications become known at the first contact.
    co_await guarded(guard, connectServer());
    std::vector<int> earlier;
    for (const auto& [id, entry] : entries_)
        if (!entry.thisRun && !asked.count(id)) earlier.push_back(id);
    for (int id : earlier) {
        try {
            co_await guarded(guard, cancel(id));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

QCoro::Task<std::optional<NotificationResponse>> FreedesktopNotifications::launchResponse() {
    const std::optional<NotificationResponse> launch = launch_;  // a copy: stays for later askers
    co_return launch;
}

std::vector<int> FreedesktopNotifications::registeredIds() const {
    std::vector<int> ids;
    for (const auto& [id, entry] : entries_) ids.push_back(id);
    return ids;
}

std::optional<int> FreedesktopNotifications::idOfServerId(uint serverId) const {
    for (const auto& [id, entry] : entries_)
        if (entry.serverId == serverId) return id;
    return std::nullopt;
}

void FreedesktopNotifications::dropEntry(int id) {
    if (entries_.erase(id)) saveState();
}

void FreedesktopNotifications::onClosed(uint serverId, uint reason) {
    const auto id = idOfServerId(serverId);
    if (!id) return;
    const bool persistent = capabilities_.contains(QStringLiteral("persistence"));
    if (reason == kClosedDismissed || reason == kClosedByCall || (reason == kClosedExpired && !persistent))
        dropEntry(*id);
}

void FreedesktopNotifications::onAction(uint serverId, const QString& actionKey) {
    respond(serverId, {false, actionKey});
}

void FreedesktopNotifications::onReplied(uint serverId, const QString& text) {
    respond(serverId, {true, text});
}

void FreedesktopNotifications::respond(uint serverId, ServerSignal signal) {
    if (const auto id = idOfServerId(serverId)) {
        if (auto response = responseOf(*id, signal)) deliver(std::move(*response));
        return;
    }
    // Until the server has been contacted the registry holds nothing of
    // earlier runs: contact it (which reads the state file) and look again.
    if (server_.isEmpty()) spawn(respondOnceKnown(serverId, std::move(signal)), "notification response");
}

QCoro::Task<void> FreedesktopNotifications::respondOnceKnown(uint serverId, ServerSignal signal) {
    auto guard = lifetime_.guard();
    co_await guarded(guard, connectServer());
    const auto id = idOfServerId(serverId);
    if (!id) co_return;
    if (auto response = responseOf(*id, signal)) deliver(std::move(*response));
}

std::optional<NotificationResponse> FreedesktopNotifications::responseOf(int id, const ServerSignal& signal) const {
    const Entry& entry = entries_.at(id);
    NotificationResponse response;
    response.id = id;
    response.payload = entry.payload;
    if (signal.replied) {
        if (entry.category != kReplyCategory) return std::nullopt;
        response.kind = ResponseKind::selectedAction;
        response.actionId = kReplyCategory;
        response.input = signal.value;
        response.data.emplace(QStringLiteral("reply"), signal.value);
        return response;
    }
    if (signal.value == QLatin1String("default")) {
        response.kind = ResponseKind::selectedNotification;
        return response;
    }
    if (signal.value == kRetryCategory && entry.category == kRetryCategory) {
        response.kind = ResponseKind::selectedAction;
        response.actionId = kRetryCategory;
        return response;
    }
    // Other keys, "inline-reply" among them (some servers report the reply
    // action itself; its text comes with NotificationReplied), are no response.
    return std::nullopt;
}

void FreedesktopNotifications::deliver(NotificationResponse response) {
    if (!handler_) {
        // An earlier run's notification clicked while the program starts.
        if (!launch_) launch_ = std::move(response);
        return;
    }
    spawn(handler_(std::move(response)), "notification response");
}

void FreedesktopNotifications::loadState(const QString& busId, const QString& server) {
    // Entries of this run survive a reconnect to the same server only.
    if (!server_.isEmpty() && server_ == server) return;
    entries_.clear();
    if (options_.stateFile.isEmpty() || busId.isEmpty()) return;
    QFile file(options_.stateFile);
    if (!file.open(QIODevice::ReadOnly)) return;
    try {
        const auto stored = readNotificationState(file.readAll().toStdString(), busId, server);
        if (!stored) return;
        for (const StoredNotification& item : *stored) {
            Entry entry;
            entry.serverId = item.serverId;
            entry.kind = kindFromName(item.kind);
            entry.thread = item.thread;
            entry.category = item.category;
            entry.payload = item.payload;
            entries_[item.id] = std::move(entry);
        }
    } catch (const std::exception& e) {
        entries_.clear();
        log::warning("Notifications", QStringLiteral("the notification state could not be read: %1").arg(e.what()));
    }
}

void FreedesktopNotifications::saveState() const {
    if (options_.stateFile.isEmpty() || server_.isEmpty()) return;
    Json entries = Json::array();
    for (const auto& [id, entry] : entries_) {
        Json item = Json::object();
        item["id"] = id;
        item["server_id"] = entry.serverId;
        item["kind"] = kindName(entry.kind);
        item["thread"] = entry.thread.toStdString();
        item["category"] = entry.category.toStdString();
        item["payload"] = entry.payload.toStdString();
        entries.push_back(std::move(item));
    }
    Json doc = Json::object();
    doc["bus_id"] = busId_.toStdString();
    doc["server"] = server_.toStdString();
    doc["entries"] = std::move(entries);
    uint64_t turn = 0;
    {
        std::lock_guard lock(stateWriter_->countMutex);
        turn = ++stateWriter_->asked;
    }
    workers()->start([writer = stateWriter_, path = options_.stateFile, text = doc.dump(), turn] {
        writer->write(path, text, turn);
    });
}

void FreedesktopNotifications::waitForStateWritten() const {
    stateWriter_->waitUntilIdle();
}

}  // namespace kavru::platform
