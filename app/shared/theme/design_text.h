#pragma once

// The type scale: 17 text styles. Archivo for display, headline and title
// styles, Commissioner for body and label styles. The fonts are static
// weights (400, 500, 600, 700), so a style's weight picks the face.

#include <QFont>
#include <QString>

#include <optional>

namespace kavru {

enum class TextStyleId : int {
    display,
    headline,
    pageTitle,
    heading,
    dialogTitle,
    subheading,
    itemTitle,
    labelStrong,
    bodyLarge,
    body,
    bodyDense,
    small,
    smallStrong,
    caption,
    captionTight,
    micro,
    overline,
};

inline constexpr int kTextStyleCount = 17;

inline constexpr const char* kDisplayFamily = "Archivo";
inline constexpr const char* kBodyFamily = "Commissioner";

struct DesignTextStyle {
    QString family;
    double size = 0;  // logical pixels
    int weight = 400;
    double letterSpacing = 0;  // logical pixels
    double height = 1;         // line box as a multiple of the size

    // The line box in logical pixels.
    double lineBox() const { return size * height; }
    QFont font() const;

    bool operator==(const DesignTextStyle&) const = default;
};

namespace DesignText {

const DesignTextStyle& style(TextStyleId id);
QString name(TextStyleId id);
std::optional<TextStyleId> byName(const QString& name);

// A copy at weight 400, 500 or 700; size, height and spacing stay.
DesignTextStyle atRegular(DesignTextStyle style);
DesignTextStyle atMedium(DesignTextStyle style);
DesignTextStyle atStrong(DesignTextStyle style);

}  // namespace DesignText

}  // namespace kavru
