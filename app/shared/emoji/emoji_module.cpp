#include "shared/emoji/emoji_module.h"

#include "base/registry/service_registry.h"
#include "shared/emoji/emoji_picker_screen.h"
#include "shared/emoji/emoji_qml_types.h"
#include "shared/emoji/emoji_texts.h"

#include <QQmlEngine>

namespace kavru::emoji {

void registerEmoji(ServiceRegistry& registry) {
    registry.registerLazySingleton<BundledEmojiAsset>(
        [](ServiceRegistry&) { return std::make_unique<BundledEmojiAsset>(); });
    registry.registerLazySingleton<EmojiCatalogueStore>(
        [](ServiceRegistry& r) { return std::make_unique<EmojiCatalogueStore>(r.get<BundledEmojiAsset>()); });
}

void registerEmojiQmlTypes(ThemeController& theme, EmojiServices& services) {
    static TextMap* texts = new TextMap(kEmojiTexts, theme);
    qmlRegisterSingletonInstance("Kavru.Emoji", 1, 0, "EmojiTexts", texts);
    qmlRegisterSingletonInstance("Kavru.Emoji", 1, 0, "EmojiServices", &services);
    qmlRegisterUncreatableType<EmojiPickerFacade>("Kavru.Emoji", 1, 0, "EmojiPickerFacade",
                                                  QStringLiteral("made by EmojiServices.makePicker"));
    qmlRegisterUncreatableType<ReactionChoiceHandle>("Kavru.Emoji", 1, 0, "ReactionChoiceHandle",
                                                     QStringLiteral("made by a message surface"));
    qmlRegisterType<ReactionChipsModel>("Kavru.Emoji", 1, 0, "ReactionChipsModel");
}

}  // namespace kavru::emoji
