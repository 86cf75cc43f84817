#pragma once

// The emoji picker's grid: sections laid out in rows of a fixed height (a
// heading row per named section, then rows of cells), arrow movement over
// those rows, and the picker's size.

#include "shared/emoji/emoji_catalogue.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kavru::emoji {

struct EmojiSection {
    std::optional<QString> id;  // none for the search results
    std::vector<const EmojiEntry*> entries;
};

struct EmojiGridRow {
    std::optional<QString> heading;  // a heading row names its section
    int first = 0;                   // cells row: index of its first entry
    int count = 0;                   // cells row: number of its entries
};

struct EmojiGridLayout {
    std::vector<const EmojiEntry*> entries;
    std::vector<EmojiGridRow> rows;
    std::vector<int> rowOfEntry;
    std::map<QString, int> headingRow;
    int columns = 1;
    double cellWidth = 0;
};

enum class GridMove { left, right, up, down };

namespace grid {

inline constexpr double kSideInset = 8;  // the list's space left and right
inline constexpr double kMediumCell = 40;
inline constexpr double kCompactCell = 44;
inline constexpr double kMediumHeight = 420;

inline double cellExtent(bool compact) {
    return compact ? kCompactCell : kMediumCell;
}

// Columns: (width − 16) / extent, rounded down, at least 1; cells share the
// width equally.
EmojiGridLayout layout(const std::vector<EmojiSection>& sections, double bodyWidth, double extent);

// The active index after an arrow; `current` is clamped first. Up and down
// go to the nearest cells row, headings skipped, keeping the column or
// taking the last cell of a shorter row. Without entries: 0.
int move(const EmojiGridLayout& layout, int current, GridMove direction);

// The scroll offset that shows `row` whole, or none when it already shows.
std::optional<double> reveal(int row, double extent, double viewTop, double viewHeight);

// The section whose heading is the last one at or before the top row.
std::optional<QString> sectionAt(const EmojiGridLayout& layout, double scrollOffset, double extent);

// 420 on a medium window; 60 % of the window's height on a compact one, at
// most the height less the keyboard less 96, at least 240.
double pickerHeight(bool compact, double windowHeight, double keyboardInset);

}  // namespace grid
}  // namespace kavru::emoji
