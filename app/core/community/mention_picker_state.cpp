/*
 * Keeps the mention picker's highlight and dismissal, and cuts message text into mention and plain
 * pieces. Both are stored with the key of the query they were made for, so they stop applying by
 * themselves once the position or the typed text changes. handleKey() acts on what shownCount()
 * and highlight() report, so update() has to run with the current query first.
 */
#include "core/community/mention_picker_state.h"

#include <QtGlobal>

#include <algorithm>

namespace kavru::community {

QString MentionPickerQuery::key() const {
    return QString::number(at) + QStringLiteral(":") + typed;
}

void ChannelMentionPickerState::update(const std::optional<MentionPickerQuery>& query, int candidateCount) {
    query_ = query;
    candidateCount_ = std::max(candidateCount, 0);
    if (!query_) {
        highlightKey_.reset();
        dismissedKey_.reset();
    }
}

int ChannelMentionPickerState::shownCount() const {
    if (!query_ || (dismissedKey_ && *dismissedKey_ == query_->key())) return 0;
    return std::min(candidateCount_, kMentionPickerRows);
}

std::optional<int> ChannelMentionPickerState::highlight() const {
    const int count = shownCount();
    if (count == 0) return std::nullopt;
    // The candidate count can shrink while the key stays the same, so the stored index is clamped:
    // index 6 with 3 rows shown gives 2.
    if (highlightKey_ && *highlightKey_ == query_->key()) return std::clamp(highlightIndex_, 0, count - 1);
    if (!query_->typed.isEmpty()) return 0;
    return std::nullopt;
}

void ChannelMentionPickerState::hover(int index) {
    if (!query_) return;
    highlightKey_ = query_->key();
    highlightIndex_ = index;
}

PopupKeyResult<int> ChannelMentionPickerState::handleKey(int key, bool release, bool enterSends) {
    if (release || !enterSends) return {};
    const int count = shownCount();
    if (count == 0) return {};
    const std::optional<int> current = highlight();
    switch (key) {
    case Qt::Key_Down:
        hover(current ? (*current + 1) % count : 0);
        return {true, std::nullopt};
    case Qt::Key_Up:
        // Adding count first keeps the remainder from going negative: from row 0 of 5, (0 + 5 - 1)
        // % 5 gives 4.
        hover(current ? (*current + count - 1) % count : count - 1);
        return {true, std::nullopt};
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        if (!current) return {};
        return {true, *current};
    case Qt::Key_Escape:
        // Lasts until the query ends: Escape at "3:ab" hides the picker, "3:abc" shows it, and
        // going back to "3:ab" hides it again.
        dismissedKey_ = query_->key();
        return {true, std::nullopt};
    default:
        return {};
    }
}

const QRegularExpression& mentionRegExp() {
    static const QRegularExpression pattern(QStringLiteral("@[a-z0-9_]{3,20}"));
    return pattern;
}

std::vector<MentionToken> splitMentions(const QString& text) {
    std::vector<MentionToken> tokens;
    qsizetype from = 0;
    auto matches = mentionRegExp().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // "hi @bob!" gives "hi ", "@bob" and, after the loop, "!".
        if (match.capturedStart() > from) tokens.push_back({text.mid(from, match.capturedStart() - from), false});
        tokens.push_back({match.captured(), true});
        from = match.capturedEnd();
    }
    if (from < text.size()) tokens.push_back({text.mid(from), false});
    return tokens;
}

}  // namespace kavru::community
