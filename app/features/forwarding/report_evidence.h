#pragma once

// What a report carries besides its reason: the subject (message, person or
// bot, server), the person the user may also block, and for a stored
// message the few messages around it shown before sending.

#include "core/network/user_api.h"
#include "core/storage/rows.h"
#include "features/forwarding/forwarding_ports.h"

#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <vector>

namespace kavru::forwarding {

inline constexpr int kEvidenceRowsBefore = 20;
inline constexpr int kEvidenceKeptBefore = 4;
inline constexpr int kReportWordsLimit = 500;

struct ReportedPerson {
    QString userId;
    QString label;
    std::optional<QString> handle;
    bool operator==(const ReportedPerson&) const = default;
};

struct ReportSubject {
    ReportTarget target;
    QString title;
    std::vector<ReportEvidenceItem> evidence;
    std::optional<ReportedPerson> person;
};

// Of the rows before the reported message (the reported one last), the last
// four that are neither system rows, deleted nor unreadable, then the
// reported message whatever it is. Oldest first.
std::vector<storage::Message> chooseEvidence(const std::vector<storage::Message>& rowsWithReported);

using NameLookup = std::function<std::optional<QString>(const QString& userId)>;
using PlainText = std::function<QString(const QString& content)>;

// The evidence items of the chosen messages.
std::vector<ReportEvidenceItem> evidenceItems(const std::vector<storage::Message>& messages, StoredMessages& reads,
                                              const NameLookup& nameOf, const PlainText& plainText);

// Reads and chooses the evidence of a stored message; empty when the
// message is not stored.
QCoro::Task<std::vector<ReportEvidenceItem>> reportEvidenceFor(StoredMessages& reads, QString messageId,
                                                               NameLookup nameOf, PlainText plainText,
                                                               QString conversationId);

// "@" + the username when known, else the display name, else the short
// label of the id.
QString reportLabelOf(const QString& userId, const std::optional<QString>& displayName,
                      const std::optional<QString>& username, StoredMessages* reads);

// The subjects of the entry points.
ReportSubject channelMessageSubject(QStringView localeName, StoredMessages* reads, const QString& channelId,
                                    const QString& messageId, const QString& senderId, bool senderIsBot,
                                    const std::optional<QString>& displayName, const std::optional<QString>& handle);
ReportSubject userSubject(QStringView localeName, StoredMessages* reads, bool isBot,
                          const std::optional<QString>& displayName, const QString& userId,
                          const std::optional<QString>& username);
ReportSubject serverSubject(QStringView localeName, const QString& serverName, const QString& serverId);

// The evidence switch's title: "Send this message to Kavru" or "Send these
// 3 messages to Kavru".
QString evidenceSwitchTitle(QStringView localeName, int count);

// The preview's line of one item: who, " · ", the day ("d MMM y") and the
// time ("Hm" on a 24-hour clock, else the locale's "jm"), both in `zone`.
QString evidenceHeadline(QStringView localeName, const ReportEvidenceItem& item, bool use24HourClock,
                         const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace kavru::forwarding
