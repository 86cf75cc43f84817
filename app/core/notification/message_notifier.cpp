#include "core/notification/message_notifier.h"

#include "base/async/guarded.h"
#include "base/random/uuid.h"
#include "core/notification/toast_payload.h"
#include "core/storage/app_database.h"

#include <QSet>

namespace kavru::notification {

QString WindowsToastBody::toString() const {
    return QStringLiteral("WindowsToastBody(body: ") + body + QStringLiteral(", subtitle: ") +
           subtitle.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

std::optional<WindowsToastBody> buildWindowsToastBody(const AppLocalizations& texts, const QStringList& lines,
                                                      int64_t waiting) {
    if (lines.isEmpty()) return std::nullopt;
    if (waiting < 3) {
        if (lines.size() == 1) return WindowsToastBody{lines.front(), std::nullopt};
        return WindowsToastBody{lines.at(lines.size() - 2), lines.back()};
    }
    return WindowsToastBody{lines.back(), moreMessages(texts, waiting - 1)};
}

DesktopWsMessageNotifier::DesktopWsMessageNotifier(MessageNotifierDeps deps)
    : deps_(std::move(deps)), gateway_(deps_.texts, deps_.facility) {}

QCoro::Task<void> DesktopWsMessageNotifier::showForStoredMessage(sync::InboundMessageStored stored) {
    co_await show(stored.conversationId);
}

QCoro::Task<void> DesktopWsMessageNotifier::show(QString conversationId) {
    if (auto it = flights_.find(conversationId); it != flights_.end()) {
        // A draw runs: one more follows it and reads the newest rows.
        it->second.rerun = true;
        co_return;
    }
    auto guard = lifetime_.guard();
    flights_[conversationId] = Flight{};
    std::exception_ptr failure;
    for (;;) {
        flights_[conversationId].rerun = false;
        failure = nullptr;
        try {
            co_await guarded(guard, drawOnce(conversationId));
        } catch (const OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!flights_[conversationId].rerun) break;
    }
    flights_.erase(conversationId);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> DesktopWsMessageNotifier::drawOnce(QString conversationId) {
    auto guard = lifetime_.guard();
    Built built = co_await guarded(guard, toastOf(conversationId));
    if (!built.toast) {
        if (built.withheld) {
            co_await gateway_.cancelConversation(conversationId);
            co_return;
        }
        const auto placeholder = NotificationPresenter::placeholder(deps_.texts());
        const QString click = ToastPayloadCodec::message(conversationId);
        MessageExtras none;
        co_await gateway_.showDesktopMessage(placeholder.body, conversationId, click, placeholder.title,
                                             std::move(none));
        co_return;
    }
    MessageExtras extras;
    extras.subtitle = built.toast->subtitle.value_or(QString());
    extras.picturePath = built.toast->picturePath;
    extras.replyTo = built.toast->replyTo;
    const QString click = ToastPayloadCodec::message(conversationId);
    co_await gateway_.showDesktopMessage(built.toast->body, conversationId, click, built.toast->title,
                                         std::move(extras));
}

QCoro::Task<DesktopWsMessageNotifier::Built> DesktopWsMessageNotifier::toastOf(QString conversationId) {
    auto guard = lifetime_.guard();
    const std::optional<QString> selfId = co_await guarded(guard, deps_.session.getUserId());
    const AppLocalizations& texts = deps_.texts();
    ConversationLines lines =
        co_await guarded(guard, conversationLines(deps_.db, texts, conversationId, kLines, selfId));
    Built out;
    out.withheld = lines.withheld;
    if (lines.lines.empty()) co_return out;
    co_await guarded(guard, deps_.previews.load());
    MessageToast toast;
    if (!deps_.previews.enabled()) {
        const auto placeholder = NotificationPresenter::placeholder(texts);
        toast.title = placeholder.title;
        toast.body = placeholder.body;
        out.toast = std::move(toast);
        co_return out;
    }
    QStringList senders;
    for (const auto& line : lines.lines)
        if (!senders.contains(line.senderId)) senders << line.senderId;
    const auto names =
        co_await guarded(guard, deps_.db.run(storage::q::faceDirectoryNames, QStringLiteral("user"), senders));
    const auto labelOf = [&](const QString& id) {
        auto it = names.find(id);
        if (it == names.end()) return notificationName(texts, false, std::nullopt, id, std::nullopt);
        return notificationName(texts, it->second.deleted, it->second.displayName, id, it->second.username);
    };
    const bool group = lines.chat && lines.chat->convType == QLatin1String("group");
    QStringList shown;
    const ConversationLine& newest = lines.lines.back();
    if (group) {
        const QString name = lines.chat->groupName.value_or(QString()).trimmed();
        toast.title = name.isEmpty() ? kGroupChat.pick(texts) : name;
        for (const auto& line : lines.lines) shown << labelOf(line.senderId) + QStringLiteral(": ") + line.text;
    } else {
        toast.title = labelOf(newest.senderId);
        for (const auto& line : lines.lines) shown << line.text;
    }
    const auto body = buildWindowsToastBody(texts, shown, lines.waiting);
    toast.body = body->body;
    toast.subtitle = body->subtitle;
    const FaceKind kind = group ? FaceKind::group : FaceKind::user;
    const QString owner = group ? conversationId : newest.senderId;
    const auto picture = co_await guarded(guard, notificationPicturePath(deps_.db, deps_.avatarRoot, kind, owner));
    toast.picturePath = picture.value_or(QString());
    for (auto it = lines.lines.rbegin(); it != lines.lines.rend(); ++it) {
        if (it->messageId) {
            toast.replyTo = it->messageId;
            break;
        }
    }
    out.toast = std::move(toast);
    co_return out;
}

QCoro::Task<void> DesktopWsMessageNotifier::afterChange(QString conversationId, bool announce) {
    if (announce) {
        co_await show(conversationId);
        co_return;
    }
    auto guard = lifetime_.guard();
    Built built = co_await guarded(guard, toastOf(conversationId));
    if (!built.toast) {
        co_await gateway_.cancelConversation(conversationId);
        co_return;
    }
    co_await gateway_.redrawDesktopMessage(built.toast->body, conversationId, built.toast->subtitle.value_or(QString()),
                                           built.toast->title);
}

QCoro::Task<void> DesktopWsMessageNotifier::handleReply(QString conversationId, QString text,
                                                        std::optional<QString> replyTo) {
    co_await sendAndRecover(conversationId, text, true, replyTo);
}

QCoro::Task<void> DesktopWsMessageNotifier::handleRetry(QString retryId) {
    auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.retryId == retryId; });
    if (it == held_.end()) co_return;
    Held entry = std::move(*it);
    held_.erase(it);
    // A reply held in another session must never go out as this one.
    if (entry.generation != deps_.sessionGeneration()) co_return;
    co_await sendAndRecover(entry.conversationId, entry.text, false, entry.replyTo);
}

QCoro::Task<void> DesktopWsMessageNotifier::sendAndRecover(QString conversationId, QString text, bool markRead,
                                                           std::optional<QString> replyTo) {
    auto guard = lifetime_.guard();
    const int64_t generation = deps_.sessionGeneration();
    std::optional<storage::Message> target;
    if (replyTo) {
        auto row = co_await guarded(guard, deps_.db.messageById(*replyTo));
        if (row && !row->deletedBy) target = std::move(row);
    }
    auto result = co_await guarded(guard, deps_.sender.send(conversationId, text, std::move(target)));
    if (sync::succeeded(result)) {
        if (markRead) co_await emitReadForConversation(conversationId);
        co_return;
    }
    Held entry;
    entry.retryId = uuidV4(deps_.random);
    entry.conversationId = conversationId;
    entry.replyTo = replyTo;
    entry.text = text;
    entry.generation = generation;
    const QString retryId = entry.retryId;
    hold(std::move(entry));
    co_await gateway_.showDesktopRetry(text, retryId);
}

void DesktopWsMessageNotifier::hold(Held entry) {
    if (held_.size() >= kHeldLimit) held_.erase(held_.begin());
    held_.push_back(std::move(entry));
}

QCoro::Task<void> DesktopWsMessageNotifier::emitReadForConversation(QString conversationId) {
    auto guard = lifetime_.guard();
    co_await guarded(guard, deps_.readReceipts.load());
    if (!deps_.readReceipts.enabled()) co_return;
    const QString id = conversationId;
    const auto job = [id](storage::Conn& c) {
        std::optional<QString> type;
        c.select(QStringLiteral("SELECT conv_type FROM conversations WHERE id = ?"), {id},
                 [&](const storage::Statement& s) { type = s.text("conv_type"); });
        return type;
    };
    const auto type = co_await guarded(guard, deps_.db.run(job));
    if (!type || *type != QLatin1String("direct")) co_return;
    const std::optional<QString> selfId = co_await guarded(guard, deps_.session.getUserId());
    const auto recent = co_await guarded(
        guard, deps_.db.run(storage::q::recentIncomingMessages, conversationId, selfId.value_or(QString())));
    if (recent.empty()) co_return;
    try {
        deps_.socket.sendRead(conversationId, storage::toEpochMs(recent.front().createdAt));
    } catch (const std::exception&) {
        // The reply went out; a missing read mark is not worth a failure.
    }
}

}  // namespace kavru::notification
