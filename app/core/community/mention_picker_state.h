#pragma once

// The mention picker's highlight and dismissal, following the "@" being
// typed in the composer, and the plain-text mentions of a message text
// ("@" and a handle) for rows that have no directory to resolve tokens.

#include "core/community/slash_menu.h"

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace kavru::community {

// At most this many candidates are offered.
inline constexpr int kMentionPickerRows = 8;

// The "@" being typed: its position and the text between it and the caret.
struct MentionPickerQuery {
    qsizetype at = 0;
    QString typed;

    // The position, ":" and the typed text.
    QString key() const;
};

class ChannelMentionPickerState {
public:
    // The composer text or caret changed: the query at the caret (none while a
    // range is selected) and how many candidates match it. Without a query the
    // remembered highlight and dismissal are forgotten.
    void update(const std::optional<MentionPickerQuery>& query, int candidateCount);

    // How many of the first candidates are offered: none without a query or
    // while the query is dismissed, else at most eight.
    int shownCount() const;
    // None while only "@" is typed and the user has not moved.
    std::optional<int> highlight() const;
    // The pointer moved onto a row.
    void hover(int index);

    // `key` is a Qt::Key; a pick is the index of the candidate. Enter and Tab
    // without a highlight are ignored, so that Enter sends the message.
    PopupKeyResult<int> handleKey(int key, bool release, bool enterSends);

private:
    std::optional<MentionPickerQuery> query_;
    int candidateCount_ = 0;
    std::optional<QString> highlightKey_;
    int highlightIndex_ = 0;
    std::optional<QString> dismissedKey_;
};

// A piece of message text, and whether it is a plain-text mention.
struct MentionToken {
    QString text;
    bool mention = false;
    bool operator==(const MentionToken&) const = default;
};

// "@" and 3 to 20 lower-case letters, digits or underscores (case-sensitive).
const QRegularExpression& mentionRegExp();

// Every match a mention token, the text around them plain tokens; empty
// plain pieces are left out.
std::vector<MentionToken> splitMentions(const QString& text);

}  // namespace kavru::community
