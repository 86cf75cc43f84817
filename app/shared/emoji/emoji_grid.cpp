#include "shared/emoji/emoji_grid.h"

#include <algorithm>
#include <cmath>

namespace kavru::emoji::grid {

EmojiGridLayout layout(const std::vector<EmojiSection>& sections, double bodyWidth, double extent) {
    EmojiGridLayout out;
    const double usable = std::max(0.0, bodyWidth - 2 * kSideInset);
    out.columns = std::max(1, static_cast<int>(std::floor(usable / extent)));
    out.cellWidth = usable / out.columns;
    for (const EmojiSection& section : sections) {
        if (section.id) {
            out.headingRow[*section.id] = static_cast<int>(out.rows.size());
            out.rows.push_back(EmojiGridRow{section.id, 0, 0});
        }
        const int size = static_cast<int>(section.entries.size());
        for (int start = 0; start < size; start += out.columns) {
            const int first = static_cast<int>(out.entries.size());
            const int count = std::min(out.columns, size - start);
            const int row = static_cast<int>(out.rows.size());
            out.rows.push_back(EmojiGridRow{std::nullopt, first, count});
            for (int i = 0; i < count; ++i) {
                out.entries.push_back(section.entries[static_cast<size_t>(start + i)]);
                out.rowOfEntry.push_back(row);
            }
        }
    }
    return out;
}

int move(const EmojiGridLayout& layout, int current, GridMove direction) {
    const int n = static_cast<int>(layout.entries.size());
    if (n == 0) return 0;
    const int c = std::clamp(current, 0, n - 1);
    switch (direction) {
    case GridMove::left:
        return std::max(0, c - 1);
    case GridMove::right:
        return std::min(n - 1, c + 1);
    case GridMove::up:
    case GridMove::down: {
        const int step = direction == GridMove::up ? -1 : 1;
        const int row = layout.rowOfEntry[static_cast<size_t>(c)];
        const int column = c - layout.rows[static_cast<size_t>(row)].first;
        for (int r = row + step; r >= 0 && r < static_cast<int>(layout.rows.size()); r += step) {
            const EmojiGridRow& target = layout.rows[static_cast<size_t>(r)];
            if (target.heading || target.count == 0) continue;
            return target.first + std::min(column, target.count - 1);
        }
        return c;
    }
    }
    return c;
}

std::optional<double> reveal(int row, double extent, double viewTop, double viewHeight) {
    const double top = row * extent;
    const double bottom = top + extent;
    if (top < viewTop) return top;
    if (bottom > viewTop + viewHeight) return bottom - viewHeight;
    return std::nullopt;
}

std::optional<QString> sectionAt(const EmojiGridLayout& layout, double scrollOffset, double extent) {
    const int top = static_cast<int>(std::floor(std::max(0.0, scrollOffset) / extent));
    std::optional<QString> found;
    int best = -1;
    for (const auto& [id, row] : layout.headingRow) {
        if (row <= top && row > best) {
            best = row;
            found = id;
        }
    }
    return found;
}

double pickerHeight(bool compact, double windowHeight, double keyboardInset) {
    if (!compact) return kMediumHeight;
    const double wanted = std::min(windowHeight * 0.6, windowHeight - keyboardInset - 96);
    return std::max(240.0, wanted);
}

}  // namespace kavru::emoji::grid
