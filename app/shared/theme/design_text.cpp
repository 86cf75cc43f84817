/*
 * Turns a compile-time table of text styles into `DesignTextStyle` values and looks them up by id
 * or by name. The row order mirrors `TextStyleId`, so an id cast to an index picks its row. The Qt
 * strings are built once, on the first style lookup, while names are read straight from the
 * constant rows.
 */
#include "shared/theme/design_text.h"

#include <array>

namespace kavru {

namespace {

struct Entry {
    const char* name;
    const char* family;
    double size;
    int weight;
    double spacing;
    double height;
};

// Row i belongs to the enumerator with value i, so a new style goes in at the same place in both,
// with `kTextStyleCount` raised to match. A height written as a fraction is the line box over the
// size: dialogTitle is 19 * 25/19, a 25 px line.
constexpr std::array<Entry, kTextStyleCount> kStyles{{
    {"display", kDisplayFamily, 40, 600, -0.8, 1.1},
    {"headline", kDisplayFamily, 30, 600, -0.3, 1.2},
    {"pageTitle", kDisplayFamily, 24, 600, -0.24, 1.25},
    {"heading", kDisplayFamily, 20, 500, -0.3, 1.2},
    {"dialogTitle", kDisplayFamily, 19, 600, -0.19, 25.0 / 19.0},
    {"subheading", kDisplayFamily, 17, 600, -0.17, 26.0 / 17.0},
    {"itemTitle", kDisplayFamily, 17, 500, -0.17, 1.3},
    {"labelStrong", kDisplayFamily, 13, 600, -0.13, 19.0 / 13.0},
    {"bodyLarge", kBodyFamily, 17, 400, 0, 26.0 / 17.0},
    {"body", kBodyFamily, 15, 400, 0, 22.0 / 15.0},
    {"bodyDense", kBodyFamily, 14, 400, 0, 1.5},
    {"small", kBodyFamily, 13, 400, 0, 19.0 / 13.0},
    {"smallStrong", kBodyFamily, 13, 500, 0, 1.35},
    {"caption", kBodyFamily, 12, 400, 0, 1.4},
    {"captionTight", kBodyFamily, 12, 400, 0, 16.0 / 12.0},
    {"micro", kBodyFamily, 11, 400, 0, 14.0 / 11.0},
    {"overline", kBodyFamily, 11, 500, 1.1, 1.3},
}};

const std::array<DesignTextStyle, kTextStyleCount>& table() {
    // Built on first use and shared from then on, so references from `style()` stay valid; C++
    // makes this initialisation thread-safe.
    static const std::array<DesignTextStyle, kTextStyleCount> styles = [] {
        std::array<DesignTextStyle, kTextStyleCount> out;
        for (std::size_t i = 0; i < kStyles.size(); ++i) {
            const Entry& e = kStyles[i];
            out[i] = DesignTextStyle{QString::fromLatin1(e.family), e.size, e.weight, e.spacing, e.height};
        }
        return out;
    }();
    return styles;
}

// Works on its own copy, so the shared table entry keeps its weight.
DesignTextStyle withWeight(DesignTextStyle style, int weight) {
    style.weight = weight;
    return style;
}

}  // namespace

QFont DesignTextStyle::font() const {
    QFont f(family);
    // Qt takes whole pixel sizes here, so a fractional size is rounded. The font does not carry
    // `height`; a caller must apply the line box itself.
    f.setPixelSize(qRound(size));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

namespace DesignText {

const DesignTextStyle& style(TextStyleId id) {
    return table()[static_cast<std::size_t>(id)];
}

QString name(TextStyleId id) {
    return QString::fromLatin1(kStyles[static_cast<std::size_t>(id)].name);
}

// Exact, case-sensitive match: "body" gives index 9, "Body" gives nullopt.
std::optional<TextStyleId> byName(const QString& name) {
    for (std::size_t i = 0; i < kStyles.size(); ++i) {
        if (name == QLatin1String(kStyles[i].name)) return static_cast<TextStyleId>(i);
    }
    return std::nullopt;
}

DesignTextStyle atRegular(DesignTextStyle style) {
    return withWeight(std::move(style), 400);
}
DesignTextStyle atMedium(DesignTextStyle style) {
    return withWeight(std::move(style), 500);
}
DesignTextStyle atStrong(DesignTextStyle style) {
    return withWeight(std::move(style), 700);
}

}  // namespace DesignText

}  // namespace kavru
