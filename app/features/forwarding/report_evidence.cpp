#include "features/forwarding/report_evidence.h"

#include "core/text/time_formats.h"
#include "core/text/user_labels.h"
#include "features/forwarding/forwarding_texts.h"

namespace kavru::forwarding {

namespace {

bool isSystemRow(const storage::Message& m) {
    return m.msgType == 100 || m.msgType == 101;
}

std::optional<QString> nonEmpty(const std::optional<QString>& value) {
    if (!value || value->trimmed().isEmpty()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<storage::Message> chooseEvidence(const std::vector<storage::Message>& rowsWithReported) {
    if (rowsWithReported.empty()) return {};
    std::vector<storage::Message> kept;
    for (size_t i = 0; i + 1 < rowsWithReported.size(); ++i) {
        const storage::Message& m = rowsWithReported[i];
        if (isSystemRow(m) || m.deletedBy || m.unreadable) continue;
        kept.push_back(m);
    }
    if (kept.size() > static_cast<size_t>(kEvidenceKeptBefore))
        kept.erase(kept.begin(), kept.end() - kEvidenceKeptBefore);
    kept.push_back(rowsWithReported.back());
    return kept;
}

std::vector<ReportEvidenceItem> evidenceItems(const std::vector<storage::Message>& messages, StoredMessages& reads,
                                              const NameLookup& nameOf, const PlainText& plainText) {
    std::vector<ReportEvidenceItem> items;
    for (const storage::Message& m : messages) {
        ReportEvidenceItem item;
        item.senderId = m.senderId;
        item.senderUsername = reads.knownHandle(m.senderId);
        item.senderName = nameOf ? nameOf(m.senderId).value_or(QString()) : QString();
        item.sentAt = m.createdAt;
        if (!m.unreadable) item.text = plainText ? plainText(m.content) : m.content;
        if (!m.unreadable && m.attachment && !m.attachment->empty()) {
            chat::v1::Attachment parsed;
            if (parsed.ParseFromArray(m.attachment->data(), static_cast<int>(m.attachment->size()))) {
                const QString name = QString::fromStdString(parsed.filename()).trimmed();
                if (!name.isEmpty()) item.attachments << name;
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

QCoro::Task<std::vector<ReportEvidenceItem>> reportEvidenceFor(StoredMessages& reads, QString messageId,
                                                               NameLookup nameOf, PlainText plainText,
                                                               QString conversationId) {
    std::optional<std::vector<storage::Message>> rows;
    try {
        auto reading = reads.rowsBefore(conversationId, messageId, kEvidenceRowsBefore);
        rows = co_await std::move(reading);
    } catch (...) {
        rows.reset();
    }
    if (!rows || rows->empty()) co_return std::vector<ReportEvidenceItem>{};
    co_return evidenceItems(chooseEvidence(*rows), reads, nameOf, plainText);
}

QString reportLabelOf(const QString& userId, const std::optional<QString>& displayName,
                      const std::optional<QString>& username, StoredMessages* reads) {
    std::optional<QString> handle = nonEmpty(username);
    if (!handle && reads) handle = nonEmpty(reads->knownHandle(userId));
    if (handle) return QStringLiteral("@") + handle->trimmed();
    if (const auto name = nonEmpty(displayName)) return name->trimmed();
    return shortUserLabel(userId);
}

ReportSubject channelMessageSubject(QStringView localeName, StoredMessages* reads, const QString& channelId,
                                    const QString& messageId, const QString& senderId, bool senderIsBot,
                                    const std::optional<QString>& displayName, const std::optional<QString>& handle) {
    ReportSubject subject{ReportedMessage{ReportPlace::channel, channelId, messageId, senderId},
                          texts::kReportMessage.pick(localeName),
                          {},
                          std::nullopt};
    if (!senderIsBot) {
        std::optional<QString> known = nonEmpty(handle);
        if (!known && reads) known = nonEmpty(reads->knownHandle(senderId));
        subject.person = ReportedPerson{senderId, reportLabelOf(senderId, displayName, handle, reads), known};
    }
    return subject;
}

ReportSubject userSubject(QStringView localeName, StoredMessages* reads, bool isBot,
                          const std::optional<QString>& displayName, const QString& userId,
                          const std::optional<QString>& username) {
    const QString label = reportLabelOf(userId, displayName, username, reads);
    ReportSubject subject{
        ReportedUser{userId, isBot}, texts::kReportNamed.pick(localeName).arg(label), {}, std::nullopt};
    if (!isBot) {
        std::optional<QString> known = nonEmpty(username);
        if (!known && reads) known = nonEmpty(reads->knownHandle(userId));
        subject.person = ReportedPerson{userId, label, known};
    }
    return subject;
}

ReportSubject serverSubject(QStringView localeName, const QString& serverName, const QString& serverId) {
    return ReportSubject{
        ReportedServer{serverId}, texts::kReportNamed.pick(localeName).arg(serverName), {}, std::nullopt};
}

QString evidenceSwitchTitle(QStringView localeName, int count) {
    return texts::kSendEvidence.pick(localeName, count);
}

QString evidenceHeadline(QStringView localeName, const ReportEvidenceItem& item, bool use24HourClock,
                         const QTimeZone& zone) {
    QString who;
    if (item.senderUsername && !item.senderUsername->isEmpty())
        who = QStringLiteral("@") + *item.senderUsername;
    else if (!item.senderName.isEmpty())
        who = item.senderName;
    else
        who = shortUserLabel(item.senderId);
    // The locale's own clock when the system does not ask for 24 hours: the
    // English day period, but Turkish keeps its 24-hour clock.
    const QString day = shortDate(item.sentAt, localeName, zone);
    const QString time = clockTime(item.sentAt, use24HourClock, localeName, zone);
    return who + QStringLiteral(" · ") + day + QLatin1Char(' ') + time;
}

}  // namespace kavru::forwarding
