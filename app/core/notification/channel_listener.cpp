#include "core/notification/channel_listener.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "base/random/uuid.h"
#include "core/notification/message_notifier.h"
#include "core/notification/notification_presenter.h"
#include "core/notification/toast_payload.h"
#include "core/storage/app_database.h"
#include "core/text/mention_match.h"
#include "core/text/user_labels.h"

#include <algorithm>

namespace kavru::notification {

namespace {

constexpr TextPair kUnknownRole{"role", "rol"};

// The text with every mention token replaced by "@" and a name.
QString mentionPlainText(const AppLocalizations& texts, const QString& text, const std::map<QString, QString>& users,
                         const QSet<QString>& deletedUsers, const std::map<QString, QString>& roles) {
    QString out;
    qsizetype last = 0;
    for (const auto& match : mentionTokenMatches(text)) {
        out += text.mid(last, match.start - last);
        const QString& id = match.id;
        if (match.kind == MentionMatchKind::role) {
            auto role = roles.find(id);
            out += QLatin1Char('@') + (role != roles.end() ? role->second : kUnknownRole.pick(texts));
        } else if (deletedUsers.contains(id)) {
            out += QLatin1Char('@') + kDeletedAccount.pick(texts);
        } else {
            auto user = users.find(id);
            out += QLatin1Char('@') + (user != users.end() ? user->second : shortUserLabel(id));
        }
        last = match.end();
    }
    out += text.mid(last);
    return out;
}

}  // namespace

bool channelMessageShouldNotify(const std::optional<messages::MentionIdentity>& identity, NotificationLevel level,
                                bool quotesMe, const QString& text) {
    switch (level) {
    case NotificationLevel::everyMessage:
    case NotificationLevel::inherit:
        return true;
    case NotificationLevel::never:
        return false;
    case NotificationLevel::mentionsOnly:
        break;
    }
    if (quotesMe) return true;
    return identity && messages::tokensMentionMe(text, *identity);
}

DesktopChannelNotificationListener::DesktopChannelNotificationListener(ChannelListenerDeps deps)
    : deps_(std::move(deps)), gateway_(deps_.texts, deps_.facility) {}

void DesktopChannelNotificationListener::clearState() {
    ++epoch_;
    index_.reset();
    levels_.clear();
    lines_.clear();
    counts_.clear();
    shown_.clear();
    deleted_.clear();
    rosters_.clear();
    refetchKeys_.clear();
    held_.clear();
    self_.reset();
}

QCoro::Task<void> DesktopChannelNotificationListener::start() {
    clearState();
    subscription_.cancel();
    subscription_ = deps_.socket.onChannelEvent([this](const CommunityEvent& event) { onEvent(event); });
    co_return;
}

QCoro::Task<void> DesktopChannelNotificationListener::stop() {
    subscription_.cancel();
    clearState();
    co_return;
}

int64_t DesktopChannelNotificationListener::recordedCount(const QString& channelId) const {
    auto it = counts_.find(channelId);
    return it == counts_.end() ? 0 : it->second;
}

QCoro::Task<void> DesktopChannelNotificationListener::idle() {
    if (inFlight_ == 0) co_return;
    Completer<void> done;
    idleWaiters_.push_back(done);
    auto wait = done.future();
    co_await std::move(wait);
}

void DesktopChannelNotificationListener::settleOne() {
    if (--inFlight_ > 0) return;
    auto waiters = std::move(idleWaiters_);
    idleWaiters_.clear();
    for (auto& waiter : waiters) waiter.complete();
}

void DesktopChannelNotificationListener::markChannelViewed(const QString& channelId) {
    lines_.erase(channelId);
    counts_.erase(channelId);
}

void DesktopChannelNotificationListener::onEvent(const CommunityEvent& event) {
    if (!event.hasPayload()) return;
    const Json& payload = event.payload;
    if (event.kind == CommunityFrame::channelMessage) {
        if (!ChannelMessage::isParsable(payload)) return;
        ChannelMessage message;
        try {
            message = ChannelMessage::fromJson(payload);
        } catch (const std::exception&) {
            return;
        }
        if (message.kind != ChannelMessageKind::message) return;
        auto run = [](DesktopChannelNotificationListener& self, ChannelMessage m) -> QCoro::Task<void> {
            auto guard = self.lifetime_.guard();
            const QString me = co_await guarded(guard, self.selfId());
            if (m.fromUser == me) {
                self.settleOne();
                co_return;
            }
            Incoming in;
            in.channelId = m.channelId;
            in.senderId = m.fromUser;
            in.text = m.text;
            if (m.attachment) in.attachmentKind = m.attachment->kind;
            in.messageId = m.id;
            in.quotesMe = !me.isEmpty() && m.replyTo && m.replyTo->fromUser == me;
            try {
                co_await guarded(guard, self.notify(std::move(in)));
            } catch (const OwnerGone&) {
                throw;
            } catch (...) {
                // A message that cannot be announced raises nothing.
            }
            self.settleOne();
        };
        ++inFlight_;
        spawn(run(*this, std::move(message)), "channel notification");
        return;
    }
    const bool edited = event.kind == CommunityFrame::channelMessageEdited;
    const bool deleted = event.kind == CommunityFrame::channelMessageDeleted;
    if (!edited && !deleted) return;
    const auto channel = payload.find("channel_id");
    const auto id = payload.find("message_id");
    if (channel == payload.end() || !channel->is_string() || id == payload.end() || !id->is_number_integer()) return;
    std::optional<QString> text;
    if (edited) {
        const auto newText = payload.find("text");
        if (newText == payload.end() || !newText->is_string()) return;
        text = QString::fromStdString(newText->get<std::string>());
    }
    auto change = [](DesktopChannelNotificationListener& self, QString channelId, int64_t messageId,
                     std::optional<QString> newText) -> QCoro::Task<void> {
        auto guard = self.lifetime_.guard();
        try {
            co_await guarded(guard, self.onLineChanged(channelId, messageId, newText));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {}
        self.settleOne();
    };
    ++inFlight_;
    spawn(change(*this, QString::fromStdString(channel->get<std::string>()), id->get<int64_t>(), text),
          "channel notification change");
}

QCoro::Task<QString> DesktopChannelNotificationListener::selfId() {
    if (self_) {
        const QString known = *self_;  // a copy: co_return of a member would move from it
        co_return known;
    }
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    const auto id = co_await guarded(guard, deps_.session.getUserId());
    const QString value = id.value_or(QString());
    if (epoch == epoch_) self_ = value;
    co_return value;
}

QCoro::Task<void> DesktopChannelNotificationListener::notifySecret(sync::SecretStoredMessage stored) {
    Incoming in;
    in.channelId = stored.channelId;
    in.senderId = stored.senderUserId;
    in.text = stored.text;
    in.rowId = stored.rowId;
    in.secret = true;
    in.mentionsMe = stored.mentionsMe;
    co_await notify(std::move(in));
}

QCoro::Task<void> DesktopChannelNotificationListener::notify(Incoming message) {
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    const auto current = [&] { return epoch == epoch_; };

    bool blocked = false;
    try {
        blocked = co_await guarded(guard, deps_.db.run(storage::q::isUserBlocked, message.senderId));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        blocked = false;
    }
    if (!current() || blocked) co_return;

    const auto entry = co_await guarded(guard, entryFor(message.channelId));
    if (!current() || !entry) co_return;

    const AppLocalizations& texts = deps_.texts();
    QString display = message.text;
    if (message.attachmentKind) display = mediaNotificationStandIn(texts, message.text, *message.attachmentKind);
    display = co_await guarded(guard, readable(entry->server.id, display));
    if (!current()) co_return;

    Line line;
    line.attachmentKind = message.attachmentKind;
    line.messageId = message.messageId;
    line.rowId = message.rowId;
    line.senderId = message.senderId;
    line.text = display;
    auto& recorded = lines_[message.channelId];
    recorded.push_back(std::move(line));
    while (recorded.size() > kLines) recorded.erase(recorded.begin());
    counts_[message.channelId] += 1;

    const NotificationLevel level = co_await guarded(guard, levelFor(message.channelId));
    if (!current()) co_return;
    bool notifies = false;
    if (message.secret) {
        notifies = level == NotificationLevel::never          ? false
                   : level == NotificationLevel::mentionsOnly ? message.mentionsMe
                                                              : true;
    } else {
        std::optional<messages::MentionIdentity> me;
        if (level == NotificationLevel::mentionsOnly) {
            me = co_await guarded(guard, identity(entry->server.id));
            if (!current()) co_return;
        }
        notifies = channelMessageShouldNotify(me, level, message.quotesMe, message.text);
    }
    if (!notifies) co_return;

    if (deps_.router.isViewingChannel(message.channelId)) {
        const AppWindowState state = co_await guarded(guard, deps_.window.confirmedWindowState());
        if (!current()) co_return;
        if (state == AppWindowState::focused) {
            markChannelViewed(message.channelId);
            co_return;
        }
    }
    co_await guarded(guard, draw(message.channelId, *entry, !message.secret));
}

QCoro::Task<std::optional<DesktopChannelNotificationListener::Entry>> DesktopChannelNotificationListener::entryFor(
    QString channelId) {
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    std::shared_ptr<Index> index = index_;
    if (!index) {
        try {
            auto build = [this] { return buildIndex(); };
            index = co_await guarded(guard, indexBuild_.run(build));
        } catch (const OwnerGone&) {
            throw;
        } catch (const std::exception&) {
            // Forgotten: the next lookup builds anew.
            co_return std::nullopt;
        }
        if (epoch != epoch_) co_return std::nullopt;
        index_ = index;
    }
    auto it = index->find(channelId);
    if (it == index->end()) co_return std::nullopt;
    const std::optional<Entry> found = it->second;
    co_return found;
}

QCoro::Task<std::shared_ptr<DesktopChannelNotificationListener::Index>>
DesktopChannelNotificationListener::buildIndex() {
    auto index = std::make_shared<Index>();
    const auto all = co_await deps_.directory.listServers();
    const auto open = openable(all);
    for (const auto& server : open) {
        const auto channels = co_await deps_.directory.listChannels(server.id);
        for (const auto& channel : channels) (*index)[channel.id] = Entry{channel, server};
    }
    co_return index;
}

QCoro::Task<NotificationLevel> DesktopChannelNotificationListener::levelFor(QString channelId) {
    if (auto it = levels_.find(channelId); it != levels_.end()) {
        const NotificationLevel cached = it->second;
        co_return cached;
    }
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    NotificationLevel level = NotificationLevel::everyMessage;
    try {
        const NotificationLevelState state = co_await guarded(guard, deps_.directory.channelLevel(channelId));
        level = state.level == NotificationLevel::everyMessage ? NotificationLevel::everyMessage
                : state.level == NotificationLevel::never      ? NotificationLevel::never
                                                               : NotificationLevel::mentionsOnly;
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        co_return NotificationLevel::everyMessage;  // not cached: the next message asks again
    }
    if (epoch == epoch_) levels_[channelId] = level;
    co_return level;
}

QCoro::Task<std::optional<std::vector<ServerMember>>> DesktopChannelNotificationListener::roster(QString serverId) {
    if (auto it = rosters_.find(serverId); it != rosters_.end()) {
        const std::optional<std::vector<ServerMember>> cached = it->second;
        co_return cached;
    }
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    std::vector<ServerMember> members;
    try {
        members = co_await guarded(guard, deps_.directory.listMembers(serverId));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    try {
        co_await guarded(guard, deps_.faces.record(members));
    } catch (const OwnerGone&) {
        throw;
    } catch (const std::exception&) {}
    if (epoch == epoch_) rosters_[serverId] = members;
    co_return members;
}

QCoro::Task<messages::MentionIdentity> DesktopChannelNotificationListener::identity(QString serverId) {
    messages::MentionIdentity me;
    me.userId = co_await selfId();
    const auto members = co_await roster(serverId);
    if (members) {
        for (const auto& member : *members) {
            if (member.userId != me.userId || !member.roleIds) continue;
            for (const auto& role : *member.roleIds) me.roleIds.insert(role);
        }
    }
    co_return me;
}

QCoro::Task<QString> DesktopChannelNotificationListener::readable(QString serverId, QString text) {
    const auto tokens = mentionTokenMatches(text);
    if (tokens.empty()) co_return text;
    auto guard = lifetime_.guard();
    const auto members = co_await guarded(guard, roster(serverId));
    QStringList named;
    for (const auto& token : tokens)
        if (token.kind == MentionMatchKind::user && !named.contains(token.id)) named << token.id;
    const auto faces =
        co_await guarded(guard, deps_.db.run(storage::q::faceDirectoryNames, QStringLiteral("user"), named));
    std::map<QString, QString> users;
    QSet<QString> deletedUsers;
    for (const auto& [id, face] : faces) {
        if (face.deleted) deletedUsers.insert(id);
        users[id] = resolveUserName(face.displayName.value_or(QString()), id, face.username.value_or(QString()));
    }
    if (members) {
        for (const auto& member : *members)
            users[member.userId] = resolveUserName(member.displayName.value_or(QString()), member.userId,
                                                   member.username.value_or(QString()));
    }
    const auto cached = co_await guarded(guard, deps_.db.run(storage::q::cachedRoles, serverId));
    std::map<QString, QString> roles;
    for (const auto& role : cached) roles[role.id] = role.name;
    co_return mentionPlainText(deps_.texts(), text, users, deletedUsers, roles);
}

QCoro::Task<QSet<QString>> DesktopChannelNotificationListener::botsAmong(QString serverId, QStringList senders) {
    if (auto it = rosters_.find(serverId); it != rosters_.end()) {
        bool unlisted = false;
        for (const auto& sender : senders) {
            const bool listed = std::any_of(it->second.begin(), it->second.end(),
                                            [&](const ServerMember& m) { return m.userId == sender; });
            const QString key = serverId + QLatin1Char('/') + sender;
            if (!listed && !refetchKeys_.contains(key)) {
                refetchKeys_.insert(key);
                unlisted = true;
            }
        }
        if (unlisted) rosters_.erase(it);
    }
    const auto members = co_await roster(serverId);
    QSet<QString> bots;
    if (!members) co_return bots;
    for (const auto& member : *members)
        if (member.isBot && senders.contains(member.userId)) bots.insert(member.userId);
    co_return bots;
}

QCoro::Task<DesktopChannelNotificationListener::Content> DesktopChannelNotificationListener::toastText(Entry entry,
                                                                                                       Shown shown) {
    auto guard = lifetime_.guard();
    co_await guarded(guard, deps_.previews.load());
    const AppLocalizations& texts = deps_.texts();
    Content content;
    if (!deps_.previews.enabled() || shown.lines.empty()) {
        const auto placeholder = NotificationPresenter::placeholder(texts);
        content.title = placeholder.title;
        content.body = placeholder.body;
        content.placeholder = true;
        co_return content;
    }
    QStringList senders;
    for (const auto& line : shown.lines)
        if (!senders.contains(line.senderId)) senders << line.senderId;
    const QSet<QString> bots = co_await guarded(guard, botsAmong(entry.server.id, senders));
    const auto names =
        co_await guarded(guard, deps_.db.run(storage::q::faceDirectoryNames, QStringLiteral("user"), senders));
    QStringList shownLines;
    for (const auto& line : shown.lines) {
        QString label;
        if (auto it = names.find(line.senderId); it != names.end())
            label =
                notificationName(texts, it->second.deleted, it->second.displayName, line.senderId, it->second.username);
        else
            label = notificationName(texts, false, std::nullopt, line.senderId, std::nullopt);
        if (bots.contains(line.senderId)) label += QStringLiteral(" (bot)");
        shownLines << label + QStringLiteral(": ") + line.text;
    }
    const auto body = buildWindowsToastBody(texts, shownLines, shown.waiting);
    content.body = body->body;
    content.subtitle = body->subtitle.value_or(QString());
    content.title = secretChannelTitle(texts, entry.channel.name, entry.server.name);
    co_return content;
}

QCoro::Task<void> DesktopChannelNotificationListener::draw(QString channelId, Entry entry, bool replyable) {
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    Shown shown;
    if (auto it = lines_.find(channelId); it != lines_.end()) shown.lines = it->second;
    int64_t count = int64_t(shown.lines.size());
    if (auto it = counts_.find(channelId); it != counts_.end()) count = it->second;
    shown.waiting = std::max(count, int64_t(shown.lines.size()));
    shown.draw = ++draws_;
    shown_[channelId] = shown;
    const Content content = co_await guarded(guard, toastText(entry, shown));
    if (epoch != epoch_) co_return;
    const QString click = ToastPayloadCodec::channel(channelId);
    if (content.placeholder) {
        ChannelExtras none;
        co_await gateway_.showDesktopChannel(replyable, content.body, channelId, click, content.title, std::move(none));
        co_return;
    }
    const auto picture =
        co_await guarded(guard, notificationPicturePath(deps_.db, deps_.avatarRoot, FaceKind::server, entry.server.id));
    if (epoch != epoch_) co_return;
    ChannelExtras extras;
    extras.subtitle = content.subtitle;
    extras.picturePath = picture.value_or(QString());
    if (replyable && !shown.lines.empty()) extras.replyTo = shown.lines.back().messageId;
    co_await gateway_.showDesktopChannel(replyable, content.body, channelId, click, content.title, std::move(extras));
}

QCoro::Task<void> DesktopChannelNotificationListener::forgetEarlierToast(QString channelId) {
    if (shown_.count(channelId)) co_return;
    // A notification drawn before this sign-in cannot be rewritten.
    shown_[channelId] = Shown{};
    co_await gateway_.cancelChannel(channelId);
}

DesktopChannelNotificationListener::Rewrite DesktopChannelNotificationListener::rewrite(
    std::vector<Line>& lines, const std::function<bool(const Line&)>& match, const std::optional<QString>& newText) {
    auto it = std::find_if(lines.begin(), lines.end(), match);
    if (it == lines.end()) return Rewrite::none;
    if (!newText) {
        lines.erase(it);
        return Rewrite::removed;
    }
    if (it->text == *newText) return Rewrite::none;
    it->text = *newText;
    return Rewrite::replaced;
}

bool DesktopChannelNotificationListener::change(const QString& channelId, const std::function<bool(const Line&)>& match,
                                                const std::optional<QString>& newText) {
    if (auto it = lines_.find(channelId); it != lines_.end()) {
        if (rewrite(it->second, match, newText) == Rewrite::removed) {
            auto count = counts_.find(channelId);
            const int64_t before = count == counts_.end() ? 1 : count->second;
            counts_[channelId] = std::max<int64_t>(before - 1, 0);
        }
    }
    auto shown = shown_.find(channelId);
    if (shown == shown_.end()) return false;
    const Rewrite result = rewrite(shown->second.lines, match, newText);
    if (result == Rewrite::none) return false;
    if (result == Rewrite::removed)
        shown->second.waiting = std::max(shown->second.waiting - 1, int64_t(shown->second.lines.size()));
    return true;
}

QCoro::Task<void> DesktopChannelNotificationListener::onLineChanged(QString channelId, int64_t messageId,
                                                                    std::optional<QString> newText) {
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    const auto current = [&] { return epoch == epoch_; };
    if (!newText) deleted_.insert(messageId);
    const auto entry = co_await guarded(guard, entryFor(channelId));
    if (!current() || !entry) co_return;
    co_await guarded(guard, forgetEarlierToast(channelId));
    if (!current()) co_return;
    const auto byId = [messageId](const Line& line) { return line.messageId == messageId; };
    const Line* found = nullptr;
    if (auto it = shown_.find(channelId); it != shown_.end()) {
        auto line = std::find_if(it->second.lines.begin(), it->second.lines.end(), byId);
        if (line != it->second.lines.end()) found = &*line;
    }
    if (!found) {
        if (auto it = lines_.find(channelId); it != lines_.end()) {
            auto line = std::find_if(it->second.begin(), it->second.end(), byId);
            if (line != it->second.end()) found = &*line;
        }
    }
    if (!found) co_return;
    std::optional<QString> display;
    if (newText) {
        QString marked = *newText;
        if (found->attachmentKind) marked = mediaNotificationStandIn(deps_.texts(), *newText, *found->attachmentKind);
        display = co_await guarded(guard, readable(entry->server.id, marked));
        if (!current()) co_return;
    }
    if (change(channelId, byId, display)) co_await guarded(guard, redraw(channelId, *entry));
}

QCoro::Task<void> DesktopChannelNotificationListener::secretChanged(QString channelId) {
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    const auto current = [&] { return epoch == epoch_; };
    const auto entry = co_await guarded(guard, entryFor(channelId));
    if (!current() || !entry) co_return;
    co_await guarded(guard, forgetEarlierToast(channelId));
    if (!current()) co_return;
    QStringList rowIds;
    const auto collect = [&](const std::vector<Line>& lines) {
        for (const auto& line : lines)
            if (line.rowId && !rowIds.contains(*line.rowId)) rowIds << *line.rowId;
    };
    if (auto it = lines_.find(channelId); it != lines_.end()) collect(it->second);
    if (auto it = shown_.find(channelId); it != shown_.end()) collect(it->second.lines);
    bool changed = false;
    for (const QString& rowId : rowIds) {
        const auto row = co_await guarded(guard, deps_.db.messageById(rowId));
        if (!current()) co_return;
        std::optional<QString> display;
        if (row && !row->deletedBy) {
            display = co_await guarded(guard, readable(entry->server.id, row->content));
            if (!current()) co_return;
        }
        const auto byRow = [rowId](const Line& line) { return line.rowId == rowId; };
        changed = change(channelId, byRow, display) || changed;
    }
    if (changed) co_await guarded(guard, redraw(channelId, *entry));
}

QCoro::Task<void> DesktopChannelNotificationListener::redraw(QString channelId, Entry entry) {
    auto guard = lifetime_.guard();
    const uint64_t epoch = epoch_;
    auto it = shown_.find(channelId);
    if (it == shown_.end()) co_return;
    if (it->second.lines.empty()) {
        co_await gateway_.cancelChannel(channelId);
        co_return;
    }
    const Shown shown = it->second;
    const Content content = co_await guarded(guard, toastText(entry, shown));
    if (epoch != epoch_) co_return;
    auto now = shown_.find(channelId);
    // A newer draw replaced the record meanwhile: it decides.
    if (now == shown_.end() || now->second.draw != shown.draw) co_return;
    co_await gateway_.redrawDesktopChannel(content.body, channelId, content.subtitle, content.title);
}

QCoro::Task<void> DesktopChannelNotificationListener::handleReply(QString channelId, QString text,
                                                                  std::optional<int64_t> replyTo) {
    co_await sendAndRecover(channelId, text, replyTo);
}

QCoro::Task<void> DesktopChannelNotificationListener::handleRetry(QString retryId) {
    auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.retryId == retryId; });
    if (it == held_.end()) co_return;
    Held entry = std::move(*it);
    held_.erase(it);
    co_await sendAndRecover(entry.channelId, entry.text, entry.replyTo);
}

QCoro::Task<void> DesktopChannelNotificationListener::sendAndRecover(QString channelId, QString text,
                                                                     std::optional<int64_t> replyTo) {
    const QString clientId = uuidV4(deps_.random);
    std::optional<int64_t> target = replyTo;
    if (target && deleted_.count(*target)) target.reset();
    try {
        deps_.socket.sendChannelMessage(channelId, clientId, text, target);
        co_return;
    } catch (const std::exception&) {}
    Held held;
    held.retryId = uuidV4(deps_.random);
    held.channelId = channelId;
    held.replyTo = replyTo;
    held.text = text;
    const QString retryId = held.retryId;
    if (held_.size() >= kHeldLimit) held_.erase(held_.begin());
    held_.push_back(std::move(held));
    co_await gateway_.showDesktopRetry(text, retryId);
}

}  // namespace kavru::notification
