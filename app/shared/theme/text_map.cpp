/*
 * Fills a QML property map with each table entry's text in the theme's language and refills it
 * when the language changes; the table is only viewed, so it must outlive the map.
 */
#include "shared/theme/text_map.h"

#include "shared/theme/theme_controller.h"

namespace kavru {

TextMap::TextMap(std::span<const NamedText> table, ThemeController& theme, QObject* parent)
    : QQmlPropertyMap(this, parent), table_(table) {
    fill(theme.language());
    connect(&theme, &ThemeController::languageChanged, this, [this, &theme] { fill(theme.language()); });
}

void TextMap::fill(const QString& language) {
    for (const NamedText& entry : table_) insert(QString::fromLatin1(entry.name), entry.text.pick(language));
}

}  // namespace kavru
