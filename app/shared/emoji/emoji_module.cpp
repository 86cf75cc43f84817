#include "shared/emoji/emoji_module.h"

#include "base/registry/service_registry.h"
#include "shared/design/design_qml_types.h"
#include "shared/design/qml_modules.h"
#include "shared/emoji/emoji_picker_screen.h"
#include "shared/emoji/emoji_qml_types.h"
#include "shared/emoji/emoji_texts.h"
#include "core/settings/other_prefs.h"

#include <QQmlEngine>

namespace kavru::emoji {

void registerEmoji(ServiceRegistry& registry) {
    addEmojiQmlModule(registry);
    registry.registerLazySingleton<BundledEmojiAsset>(
        [](ServiceRegistry&) { return std::make_unique<BundledEmojiAsset>(); });
    registry.registerLazySingleton<EmojiCatalogueStore>(
        [](ServiceRegistry& r) { return std::make_unique<EmojiCatalogueStore>(r.get<BundledEmojiAsset>()); });
}

void registerEmojiQmlTypes(DesignRuntime& design, EmojiServices& services) {
    design.carrier().provide(services);
    static TextMap* texts = new TextMap(kEmojiTexts, design.theme());
    qmlRegisterSingletonInstance("Kavru.Emoji", 1, 0, "EmojiTexts", texts);
    qmlRegisterUncreatableType<EmojiPickerFacade>("Kavru.Emoji", 1, 0, "EmojiPickerFacade",
                                                  QStringLiteral("made by EmojiSource.makePicker"));
    qmlRegisterUncreatableType<ReactionChoiceHandle>("Kavru.Emoji", 1, 0, "ReactionChoiceHandle",
                                                     QStringLiteral("made by a message surface"));
    qmlRegisterType<ReactionChipsModel>("Kavru.Emoji", 1, 0, "ReactionChipsModel");
    qmlRegisterType<EmojiSource>("Kavru.Emoji", 1, 0, "EmojiSource");
}

void addEmojiQmlModule(ServiceRegistry& registry) {
    registry.get<QmlModules>().add({QStringLiteral("Kavru.Emoji"), [](DesignRuntime& design, ServiceRegistry& r) {
                                        static auto* services = new EmojiServices(r.get<EmojiCatalogueStore>(),
                                                                                  &r.get<EmojiPrefsService>());
                                        registerEmojiQmlTypes(design, *services);
                                    }});
}

}  // namespace kavru::emoji
