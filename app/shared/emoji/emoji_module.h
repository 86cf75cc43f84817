#pragma once

namespace kavru {
class ServiceRegistry;
class DesignRuntime;
}  // namespace kavru

namespace kavru::emoji {

class EmojiCatalogueStore;
class EmojiServices;

// The process's one emoji catalogue and its bundled asset.
void registerEmoji(ServiceRegistry& registry);

// Kavru.Emoji's C++ types and its texts ("EmojiTexts"); `services` go into
// the engines' carrier, where the views' EmojiSource takes them from.
void registerEmojiQmlTypes(DesignRuntime& design, EmojiServices& services);

// Adds the area's QML module (Kavru.Emoji) to the registry's `QmlModules`; its
// `registerEmoji` does.
void addEmojiQmlModule(ServiceRegistry& registry);

}  // namespace kavru::emoji
