#include "features/forwarding/forward_source.h"

#include "core/notification/notification_presenter.h"
#include "features/forwarding/forwarding_texts.h"
#include "l10n/app_localizations.h"

#include <QStringList>

namespace kavru::forwarding {

namespace {

constexpr int64_t kSystemNotice = 100;
constexpr int64_t kSystemNoticeLegacy = 101;

}  // namespace

const QString& ForwardSource::textFor(const ForwardTarget& target) const {
    if (target.serverId && serverId && *target.serverId == *serverId) return text;
    return plainText;
}

std::optional<chat::v1::Attachment> committedAttachment(const storage::Message& message) {
    if (!message.attachment || message.attachment->empty() || message.unreadable) return std::nullopt;
    chat::v1::Attachment parsed;
    if (!parsed.ParseFromArray(message.attachment->data(), static_cast<int>(message.attachment->size())))
        return std::nullopt;
    if (parsed.storagekey().empty()) return std::nullopt;
    return parsed;
}

bool offersForward(const storage::Message& message) {
    if (message.msgType == kSystemNotice || message.msgType == kSystemNoticeLegacy) return false;
    if (message.deletedBy || message.unreadable) return false;
    if (message.attachment && !message.attachment->empty()) return committedAttachment(message).has_value();
    return true;
}

ForwardSource storedMessageSource(const storage::Message& message) {
    ForwardSource source;
    source.text = message.content;
    source.plainText = message.content;
    source.attachment = committedAttachment(message);
    source.owner = MediaOwner{QStringLiteral("dm"), message.conversationId, message.id};
    return source;
}

QString storedMessagePreview(QStringView localeName, const storage::Message& message) {
    return notification::standInForStoredContent(lookupAppLocalizations(localeName), message.attachment,
                                                 message.content);
}

bool showsProgress(const ForwardSource& source, const std::vector<ForwardTarget>& targets) {
    if (source.carriesAttachment()) return true;
    for (const ForwardTarget& target : targets)
        if (target.isServerChannel()) return true;
    return false;
}

QString progressLine(QStringView localeName, int index, int count) {
    if (count <= 1) return texts::kForwarding.pick(localeName);
    return texts::kForwardingOf.pick(localeName).arg(QString::number(index), QString::number(count));
}

OutcomeLine forwardOutcomeLine(QStringView localeName, const std::vector<ForwardOutcome>& outcomes) {
    int ok = 0;
    QStringList failed;
    for (const ForwardOutcome& outcome : outcomes) {
        if (outcome.ok)
            ++ok;
        else
            failed << outcome.target.title;
    }
    if (failed.isEmpty()) return {false, texts::kForwardedTo.pick(localeName, ok)};
    const QString names = failed.join(QStringLiteral(", "));
    if (ok == 0) return {true, texts::kCouldNotForward.pick(localeName).arg(names)};
    return {true,
            texts::kForwardedPartly.pick(localeName).arg(QString::number(ok), QString::number(outcomes.size()), names)};
}

}  // namespace kavru::forwarding
