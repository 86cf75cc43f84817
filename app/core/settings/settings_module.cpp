#include "core/settings/settings_module.h"

#include "base/registry/service_registry.h"
#include "base/build_info/build_info.h"
#include "core/settings/audio_prefs.h"
#include "core/settings/database_adapters.h"
#include "core/settings/draft_store.h"
#include "core/settings/keychain_secrets.h"
#include "core/settings/language_prefs.h"
#include "core/settings/local_audio_prefs.h"
#include "core/settings/other_prefs.h"
#include "core/settings/shortcut_prefs.h"
#include "core/settings/token_storage.h"
#include "core/storage/app_database.h"
#include "platform/keychain/keychain_store.h"

namespace kavru {

namespace {

// A preference service made over the keychain store alone.
template <class Service>
void overKeychain(ServiceRegistry& registry) {
    registry.registerLazySingleton<Service>(
        [](ServiceRegistry& r) { return std::make_unique<Service>(r.get<KeychainStore>()); });
}

}  // namespace

void registerSettings(ServiceRegistry& registry, std::function<QString()> apiBaseUrl) {
    registry.registerLazySingleton<TokenStorage>([apiBaseUrl = std::move(apiBaseUrl)](ServiceRegistry& r) {
        return std::make_unique<TokenStorage>(r.get<KeychainStore>(), apiBaseUrl);
    });
    registry.registerAlias<SignedInDevice, TokenStorage>();
    registry.registerLazySingleton<KeychainSecrets>(
        [](ServiceRegistry& r) { return std::make_unique<KeychainSecrets>(r.get<KeychainStore>()); });
    registry.registerAlias<SecretsStore, KeychainSecrets>();
    registry.registerLazySingleton<DraftStore>([] { return std::make_unique<DraftStore>(); });

    registry.registerLazySingleton<SystemLanguages>([] { return makeQtSystemLanguages(); });
    overKeychain<LanguageChoiceService>(registry);
    overKeychain<ThemeModeService>(registry);
    registry.registerLazySingleton<EffectiveLanguage>([](ServiceRegistry& r) {
        return std::make_unique<EffectiveLanguage>(r.get<LanguageChoiceService>(), r.get<SystemLanguages>());
    });

    overKeychain<ReadReceiptToggleService>(registry);
    overKeychain<CollapsedSectionsService>(registry);
    overKeychain<EmojiPrefsService>(registry);
    overKeychain<NotificationPreviewToggleService>(registry);
    registry.registerLazySingleton<WhatsNewSeenService>([](ServiceRegistry& r) {
        return std::make_unique<WhatsNewSeenService>(r.get<KeychainStore>(), QString::fromLatin1(build::appVersion));
    });

    overKeychain<PushToTalkService>(registry);
    overKeychain<ToggleShortcutService>(registry);
    overKeychain<ChosenCameraService>(registry);
    overKeychain<ChosenMicrophoneService>(registry);
    overKeychain<ChosenSpeakerService>(registry);
    overKeychain<OutputVolumeService>(registry);
    overKeychain<NoiseSuppressionService>(registry);

    registry.registerLazySingleton<DatabaseAudioRows>(
        [](ServiceRegistry& r) { return std::make_unique<DatabaseAudioRows>(r.get<storage::AppDatabase>()); });
    registry.registerLazySingleton<LocalAudioPrefs>(
        [](ServiceRegistry& r) { return std::make_unique<LocalAudioPrefs>(r.get<DatabaseAudioRows>()); });
}

}  // namespace kavru
