#pragma once

// What the emoji picker shows: the catalogue once held, the search text,
// the active cell, the tone row, the active section and the grid laid out
// for the body's width.

#include "shared/emoji/emoji_catalogue.h"
#include "shared/emoji/emoji_grid.h"

#include <memory>
#include <optional>

namespace kavru::emoji {

struct EmojiPickerState {
    EmojiCatalogueStore::Shared catalogue;
    QString query;
    int activeIndex = 0;
    bool toneRowOpen = false;
    SkinTone tone = SkinTone::none;  // the current tone (service's, else local)
    QStringList recent;              // the service's recent emoji, most recent first
    std::optional<QString> activeSection;
    QString language = QStringLiteral("en");
    double bodyWidth = 0;
    bool compact = false;
    // Laid out from the fields above; replaced, never changed in place.
    std::shared_ptr<const EmojiGridLayout> layout;

    bool searching() const { return !query.trimmed().isEmpty(); }
    int clampedActive() const {
        const int n = layout ? static_cast<int>(layout->entries.size()) : 0;
        return n == 0 ? 0 : std::clamp(activeIndex, 0, n - 1);
    }
    const EmojiEntry* activeEntry() const {
        if (!layout || layout->entries.empty()) return nullptr;
        return layout->entries[static_cast<size_t>(clampedActive())];
    }

    bool operator==(const EmojiPickerState&) const = default;
};

}  // namespace kavru::emoji
