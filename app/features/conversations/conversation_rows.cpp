#include "features/conversations/conversation_rows.h"

#include "core/text/time_formats.h"
#include "shared/thread/thread_rules.h"
#include "l10n/app_localizations.h"

namespace kavru::conversations {

namespace {

constexpr TextPair kGroup{"Group", "Grup"};
constexpr TextPair kMembersSuffix{" members", " üye"};

constexpr int64_t kNoticeDeviceAdded = 100;
constexpr int64_t kNoticeSecretReader = 101;

}  // namespace

QString shortParticipantTitle(const QString& participantId) {
    if (participantId.size() > 12) return participantId.left(8) + QStringLiteral("…");
    return participantId;
}

ConversationListRow listRowOf(const storage::Conversation& row, const storage::Message* newest) {
    ConversationListRow out;
    out.id = row.id;
    const bool group = row.convType == QLatin1String("group");
    if (group) {
        out.title = row.groupName.value_or(QString()).trimmed();
        out.memberCount = row.memberCount;
        out.groupName = row.groupName;
    } else {
        const QString name = row.participantName.value_or(QString()).trimmed();
        out.title = name.isEmpty() ? shortParticipantTitle(row.participantId) : name;
        out.peerId = row.participantId;
        out.peerName = row.participantName;
    }
    if (newest) {
        out.preview = newest->content;
        out.isNotice = newest->msgType == kNoticeDeviceAdded || newest->msgType == kNoticeSecretReader;
        out.deletedBy = newest->deletedBy;
    }
    out.lastMessageAt = row.lastMessageAt;
    out.unreadCount = row.unreadCount;
    out.convType = row.convType;
    return out;
}

QString rowTitleIn(const ConversationListRow& row, const AppLocalizations& texts) {
    if (row.isGroup() && row.title.isEmpty()) return kGroup.pick(texts);
    return row.title;
}

QString memberCountText(int64_t count, const AppLocalizations& texts) {
    return QString::number(count) + kMembersSuffix.pick(texts);
}

QString rowSubtitleIn(const ConversationListRow& row, const AppLocalizations& texts, NoticeWording noticeText) {
    QString subtitle;
    if (row.deletedBy) {
        subtitle = thread::deletedLineWords(texts.localeName(), *row.deletedBy, /*byAdmin*/ true);
    } else if (row.isNotice) {
        subtitle = noticeText ? noticeText(row.preview, texts) : row.preview;
    } else {
        subtitle = row.preview;
    }
    if (!row.isGroup()) return subtitle;
    const QString members = memberCountText(row.memberCount.value_or(0), texts);
    return subtitle.isEmpty() ? members : members + QStringLiteral(" · ") + subtitle;
}

QString conversationTimeLabel(const std::optional<QDateTime>& at, const QDateTime& now, const QString& localeName,
                              bool use24Hour, const QTimeZone& zone) {
    return ConversationTimeLabels(now, localeName, use24Hour, zone).labelOf(at);
}

ConversationTimeLabels::ConversationTimeLabels(const QDateTime& now, QString localeName, bool use24Hour, QTimeZone zone)
    : today_(now.toTimeZone(zone).date()),
      localeName_(std::move(localeName)),
      use24Hour_(use24Hour),
      zone_(std::move(zone)) {}

QString ConversationTimeLabels::labelOf(const std::optional<QDateTime>& at) {
    if (!at) return {};
    const QDateTime local = at->toTimeZone(zone_);
    const QDate day = local.date();
    if (day == today_) {
        const int minute = local.time().hour() * 60 + local.time().minute();
        if (auto known = minutes_.constFind(minute); known != minutes_.constEnd()) return *known;
        return *minutes_.insert(minute, clockTime(*at, use24Hour_, localeName_, zone_));
    }
    if (auto known = days_.constFind(day); known != days_.constEnd()) return *known;
    return *days_.insert(day, formatDatePattern(*at, bestPatternForSkeleton(u"Md", localeName_), localeName_, zone_));
}

}  // namespace kavru::conversations
