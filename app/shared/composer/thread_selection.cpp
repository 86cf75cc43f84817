/*
 * Holds a selection as two ends, each a row key with an offset, and works out what they cover only
 * when asked. Gestures just store the ends and emit changed. Queries go through ordered, which
 * turns keys into row positions, and then partIn, which cuts the range down to one row; active and
 * text are built from these.
 */
#include "shared/composer/thread_selection.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kavru {

// Afterwards texts_ is at least as long as keys_, so a row's order can index both. The stored ends
// are not adjusted to the new texts; partIn clamps their offsets instead.
void ThreadSelection::setRows(const QStringList& keys, const QStringList& texts) {
    keys_ = keys;
    texts_ = texts;
    while (texts_.size() < keys_.size()) texts_.push_back(QString());
    emit changed();
}

void ThreadSelection::start(const QString& key, int offset) {
    const End end{key, offset};
    if (anchor_ == end && focus_ == end) return;
    anchor_ = end;
    focus_ = end;
    emit changed();
}

void ThreadSelection::extend(const QString& key, int offset) {
    // Both ends are set and reset together, so testing the anchor is enough.
    if (!anchor_) {
        start(key, offset);
        return;
    }
    const End end{key, offset};
    if (focus_ == end) return;
    focus_ = end;
    emit changed();
}

void ThreadSelection::selectWord(const QString& key, int offset) {
    const int order = orderOf(key);
    if (order < 0) return;
    const QString text = texts_[order];
    const int at = std::clamp(offset, 0, static_cast<int>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // Each search moves the finder, so both helpers put it back to `at` first. A result of -1
    // becomes the start or the end of the text.
    auto previous = [&] {
        finder.setPosition(at);
        const qsizetype p = finder.toPreviousBoundary();
        return p < 0 ? 0 : static_cast<int>(p);
    };
    auto next = [&] {
        finder.setPosition(at);
        const qsizetype n = finder.toNextBoundary();
        return n < 0 ? static_cast<int>(text.size()) : static_cast<int>(n);
    };
    finder.setPosition(at);
    int from = at;
    int to = at;
    // In "hello world", offset 2 lies inside a word and gives 0 to 5, offset 6 starts a word and
    // gives 6 to 11, and offset 5 ends one and gives 0 to 5. At a boundary that is neither, both
    // ends stay at the offset and nothing is selected.
    if (!finder.isAtBoundary()) {
        from = previous();
        to = next();
    } else if (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem) {
        to = next();
    } else if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
        from = previous();
    }
    anchor_ = End{key, from};
    focus_ = End{key, to};
    emit changed();
}

void ThreadSelection::clear() {
    if (!anchor_ && !focus_) return;
    anchor_.reset();
    focus_.reset();
    emit changed();
}

std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> ThreadSelection::ordered() const {
    if (!anchor_ || !focus_) return std::nullopt;
    const int a = orderOf(anchor_->key);
    const int f = orderOf(focus_->key);
    if (a < 0 || f < 0) return std::nullopt;
    // Pairs compare by row first and offset second, so an upward drag from (4, 2) to (2, 9) comes
    // out as (2, 9), (4, 2).
    std::pair<int, int> first{a, anchor_->offset};
    std::pair<int, int> last{f, focus_->offset};
    if (last < first) std::swap(first, last);
    return std::make_pair(first, last);
}

std::optional<std::pair<int, int>> ThreadSelection::partIn(const QString& key) const {
    const auto ends = ordered();
    if (!ends) return std::nullopt;
    const int order = orderOf(key);
    const auto [first, last] = *ends;
    // An unknown key has order -1, which is below any first row, so it leaves here before texts_
    // is indexed.
    if (order < first.first || order > last.first) return std::nullopt;
    const int length = static_cast<int>(texts_[order].size());
    // With ends (2, 3) and (4, 5), row 2 gives 3 to its length, row 3 its whole text, and row 4
    // gives 0 to 5.
    const int from = order == first.first ? std::clamp(first.second, 0, length) : 0;
    const int to = order == last.first ? std::clamp(last.second, 0, length) : length;
    if (to <= from) return std::nullopt;
    return std::make_pair(from, to);
}

int ThreadSelection::partStart(const QString& key) const {
    const auto part = partIn(key);
    return part ? part->first : -1;
}

int ThreadSelection::partEnd(const QString& key) const {
    const auto part = partIn(key);
    return part ? part->second : -1;
}

bool ThreadSelection::active() const {
    const auto ends = ordered();
    if (!ends) return false;
    // Two different ends may still cover nothing, as from the end of one row to the start of the
    // next, so the rows have to be tried.
    for (int order = ends->first.first; order <= ends->second.first; ++order) {
        if (partIn(keys_[order])) return true;
    }
    return false;
}

QString ThreadSelection::text() const {
    const auto ends = ordered();
    if (!ends) return {};
    QStringList parts;
    for (int order = ends->first.first; order <= ends->second.first; ++order) {
        const QString key = keys_[order];
        // Rows without a part are skipped, so they leave no blank line in the result.
        if (const auto part = partIn(key)) parts << texts_[order].mid(part->first, part->second - part->first);
    }
    return parts.join(QLatin1Char('\n'));
}

}  // namespace kavru
