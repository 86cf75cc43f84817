#include "features/forwarding/forwarding_actions.h"

#include "base/async/guarded.h"
#include "base/async/spawn.h"
#include "features/account/block_actions.h"
#include "features/forwarding/forwarding_texts.h"
#include "shared/theme/theme_controller.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace kavru::forwarding {

namespace {

std::optional<QString> presentOrNone(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Hands an object to a view callback; the object stays owned by C++.
void callWith(const QObject& caller, QJSValue callback, QObject* object) {
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    QJSEngine* engine = qjsEngine(&caller);
    if (!callback.isCallable() || !engine) {
        object->deleteLater();
        return;
    }
    callback.call({engine->newQObject(object)});
}

// The stored message, or none when it is not stored or cannot be read.
QCoro::Task<std::optional<storage::Message>> storedMessage(StoredMessages& messages, QString messageId) {
    try {
        auto reading = messages.message(std::move(messageId));
        co_return co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
}

}  // namespace

ForwardingActions::ForwardingActions(ForwardSends& sends, ForwardDownloads& downloads, ForwardReads& reads,
                                     StoredMessages& messages, ReportSending& reports, FeedbackSending& feedback,
                                     account::Blocks& blocks, ThemeController& theme, QObject* parent)
    : QObject(parent),
      sends_(sends),
      downloads_(downloads),
      reads_(reads),
      messages_(messages),
      reports_(reports),
      feedback_(feedback),
      blocks_(blocks),
      theme_(theme) {}

ForwardingActions::~ForwardingActions() = default;

ForwardFlow* ForwardingActions::makeFlow(ForwardSource source, QString preview) {
    auto* flow = new ForwardFlow(std::move(source), std::move(preview), sends_, downloads_, reads_, theme_, this);
    QQmlEngine::setObjectOwnership(flow, QQmlEngine::CppOwnership);
    return flow;
}

QObject* ForwardingActions::channelMessageFlow(const QVariantMap& message) {
    ForwardSource source;
    source.text = message.value(QStringLiteral("text")).toString();
    source.plainText = message.value(QStringLiteral("plainText")).toString();
    const QString serverId = message.value(QStringLiteral("serverId")).toString();
    if (!serverId.isEmpty()) source.serverId = serverId;
    const QVariantMap a = message.value(QStringLiteral("attachment")).toMap();
    if (!a.isEmpty()) {
        ChannelAttachmentDescriptor d;
        d.kind = a.value(QStringLiteral("kind")).toString();
        d.storageKey = a.value(QStringLiteral("storageKey")).toString();
        d.thumbStorageKey = a.value(QStringLiteral("thumbStorageKey")).toString();
        d.filename = a.value(QStringLiteral("filename")).toString();
        d.size = a.value(QStringLiteral("size")).toLongLong();
        d.width = a.value(QStringLiteral("width")).toLongLong();
        d.height = a.value(QStringLiteral("height")).toLongLong();
        d.blurhash = a.value(QStringLiteral("blurhash")).toString();
        d.expiresAt = QDateTime::fromMSecsSinceEpoch(a.value(QStringLiteral("expiresAtMs")).toLongLong(), Qt::UTC);
        source.channelAttachment = ChannelAttachmentSource{d, message.value(QStringLiteral("channelId")).toString(),
                                                           message.value(QStringLiteral("mediaMessageId")).toString()};
    }
    return makeFlow(std::move(source), message.value(QStringLiteral("preview")).toString());
}

void ForwardingActions::storedMessageFlow(const QString& messageId, const QJSValue& open) {
    spawn(openStoredFlow(lifetime_.guard(), messageId, open), "forward a stored message");
}

QCoro::Task<> ForwardingActions::openStoredFlow(LifetimeGuard guard, QString messageId, QJSValue open) {
    auto reading = storedMessage(messages_, messageId);
    const std::optional<storage::Message> message = co_await guarded(guard, std::move(reading));
    if (!message || !offersForward(*message)) co_return;
    ForwardFlow* flow = makeFlow(storedMessageSource(*message), storedMessagePreview(theme_.language(), *message));
    callWith(*this, open, flow);
}

ReportFormFacade* ForwardingActions::makeReportForm() {
    account::Blocks& blocks = blocks_;
    auto isBlocked = [&blocks](const QString& userId) { return blocks.isBlocked(userId); };
    auto* form = new ReportFormFacade(reports_, theme_, std::move(isBlocked), this);
    QQmlEngine::setObjectOwnership(form, QQmlEngine::CppOwnership);
    return form;
}

void ForwardingActions::storedMessageReport(const QString& messageId, const QString& place, const QJSValue& open) {
    ReportPlace where = ReportPlace::direct;
    if (place == QLatin1String("group"))
        where = ReportPlace::group;
    else if (place == QLatin1String("secret"))
        where = ReportPlace::secret;
    spawn(openStoredReport(lifetime_.guard(), messageId, where, open), "report a stored message");
}

QCoro::Task<> ForwardingActions::openStoredReport(LifetimeGuard guard, QString messageId, ReportPlace place,
                                                  QJSValue open) {
    StoredMessages& messages = messages_;
    auto reading = storedMessage(messages, messageId);
    const std::optional<storage::Message> message = co_await guarded(guard, std::move(reading));
    if (!message) co_return;
    NameLookup nameOf = [&messages](const QString& userId) { return messages.knownName(userId); };
    auto choosing = reportEvidenceFor(messages, message->id, nameOf, nullptr, message->conversationId);
    std::vector<ReportEvidenceItem> evidence = co_await guarded(guard, std::move(choosing));
    ReportSubject subject{ReportedMessage{place, message->conversationId, message->id, message->senderId},
                          texts::kReportMessage.pick(theme_.language()), std::move(evidence), std::nullopt};
    subject.person = ReportedPerson{
        message->senderId, reportLabelOf(message->senderId, nameOf(message->senderId), std::nullopt, &messages),
        messages.knownHandle(message->senderId)};
    ReportFormFacade* form = makeReportForm();
    form->setSubject(std::move(subject));
    callWith(*this, open, form);
}

QObject* ForwardingActions::channelMessageReport(const QString& channelId, const QString& messageId,
                                                 const QString& senderId, bool senderIsBot, const QString& displayName,
                                                 const QString& handle) {
    ReportFormFacade* form = makeReportForm();
    form->setSubject(channelMessageSubject(theme_.language(), &messages_, channelId, messageId, senderId, senderIsBot,
                                           presentOrNone(displayName), presentOrNone(handle)));
    return form;
}

QObject* ForwardingActions::userReport(bool isBot, const QString& displayName, const QString& userId,
                                       const QString& username) {
    ReportFormFacade* form = makeReportForm();
    form->setSubject(
        userSubject(theme_.language(), &messages_, isBot, presentOrNone(displayName), userId, presentOrNone(username)));
    return form;
}

QObject* ForwardingActions::serverReport(const QString& serverName, const QString& serverId) {
    ReportFormFacade* form = makeReportForm();
    form->setSubject(serverSubject(theme_.language(), serverName, serverId));
    return form;
}

QObject* ForwardingActions::feedbackForm() {
    auto* form = new FeedbackFormFacade(feedback_, theme_, this);
    QQmlEngine::setObjectOwnership(form, QQmlEngine::CppOwnership);
    return form;
}

}  // namespace kavru::forwarding
