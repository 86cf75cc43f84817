#pragma once

// How a stored conversation becomes a displayed row, and the words and
// times its tile shows.

#include "features/conversations/conversation_list_state.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace kavru {
class AppLocalizations;
}

namespace kavru::conversations {

// The title of a direct conversation without a stored name: the
// participant id, cut to its first 8 characters and "…" when it has more
// than 12.
QString shortParticipantTitle(const QString& participantId);

// One display row from a stored conversation and its newest message (null
// when it has none).
ConversationListRow listRowOf(const storage::Conversation& row, const storage::Message* newest);

// The title a row shows: a group without a title is "Group".
QString rowTitleIn(const ConversationListRow& row, const AppLocalizations& texts);

// The member count of a group: the count and " members" (" üye") for every
// count, 1 included.
QString memberCountText(int64_t count, const AppLocalizations& texts);

// The words of a system row's stored content.
using NoticeWording = QString (*)(const QString& content, const AppLocalizations& texts);

// The subtitle of a row: the deleted-message words, the notice text of a
// system row, or the stored preview; a group puts its member count first
// (" · " between the two, the count alone when the rest is empty).
QString rowSubtitleIn(const ConversationListRow& row, const AppLocalizations& texts, NoticeWording noticeText);

// The time of a row's last message: empty without one; the clock time when
// it falls on today's local date ("Hm" for 24-hour time, else the locale's
// "jm"); otherwise the locale's numeric month and day ("Md"). A list passes
// the zone it looked up once for all its rows.
QString conversationTimeLabel(const std::optional<QDateTime>& at, const QDateTime& now, const QString& localeName,
                              bool use24Hour, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The time labels of a whole list at one moment, each the same as
// conversationTimeLabel's: the label shows only the day, or only the
// minute of today, so rows of one day (or of one minute today) share one
// formatted label and a long list formats each only once.
class ConversationTimeLabels {
public:
    ConversationTimeLabels(const QDateTime& now, QString localeName, bool use24Hour,
                           QTimeZone zone = QTimeZone::systemTimeZone());
    QString labelOf(const std::optional<QDateTime>& at);

private:
    QDate today_;
    QString localeName_;
    bool use24Hour_;
    QTimeZone zone_;
    QHash<QDate, QString> days_;
    // By the minute of today.
    QHash<int, QString> minutes_;
};

}  // namespace kavru::conversations
