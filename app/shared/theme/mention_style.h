#pragma once

// The look of one run of message text that carries a mention.

#include "shared/theme/design_colors.h"

#include <QColor>
#include <QTextCharFormat>

#include <optional>

namespace kavru {

// What a run of message text is (the mention tokens of core/text).
enum class MentionRunKind {
    text,      // no mention: the caller keeps its base style
    everyone,  // "@everyone", styled like a user
    role,      // a role (with or without a colour)
    user,      // a user
    unknown,   // a mention whose target is not known
};

struct MentionRunStyle {
    bool styled = false;  // false: keep the base style
    int weight = 400;
    QColor color;
    QColor background;
};

// A role with a colour (24-bit RGB): weight 500 in the colour made opaque
// on the same colour at 16 %; any other mention: weight 500 in
// mentionText (textMuted when unknown) on mentionGround.
MentionRunStyle mentionRunStyle(MentionRunKind kind, const DesignColors& colors,
                                std::optional<int> roleColor = std::nullopt);

// The character format that paints a styled run.
QTextCharFormat mentionCharFormat(const MentionRunStyle& style);

}  // namespace kavru
