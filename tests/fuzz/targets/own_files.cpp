// The program's own files read at start, as a damaged or edited copy might
// be: the notification registry's state file, the window placement and
// every preference value kept in the keychain (the stored forms' own
// readers, and one preference, picked by the first byte, loaded from a
// keychain that answers the fuzzed text for every item). A damaged value
// reads as the default.

#include "tests/fuzz/support/fuzz_support.h"

#include "app/window_placement.h"
#include "base/json/json.h"
#include "core/settings/audio_prefs.h"
#include "core/settings/language_prefs.h"
#include "core/settings/other_prefs.h"
#include "core/settings/shortcut_prefs.h"
#include "core/settings/token_storage.h"
#include "core/settings/voice_shortcut.h"
#include "platform/notifications/notification_registry_file.h"

#include <cmath>

namespace kavru {
namespace {

// Every item holds the same text.
class OwnFilesKeychain final : public KeychainStore {
public:
    explicit OwnFilesKeychain(QString text) : text_(std::move(text)) {}
    QCoro::Task<std::optional<QString>> read(QString) override { co_return text_; }
    // Writes and removals are dropped, so a service that stores something while loading still gets
    // the unchanged text from its next read.
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }

private:
    QString text_;
};

class OwnFilesNetwork final : public UnmeteredNetworkCheck {
public:
    QCoro::Task<bool> isUnmetered() const override { co_return true; }
};

// Accepts every profile update and does nothing with it. The avatar visibility and appear-offline
// services need it to be built.
class OwnFilesProfileApi final : public ProfileSettingsApi {
public:
    QCoro::Task<> updateSettings(std::optional<bool>, std::optional<AvatarVisibility>) const override { co_return; }
};

// For the services whose constructor takes the keychain alone. One that needs more, such as a
// network check or the profile API, gets its own case in the switch below.
template <class Service>
void loadOwnFilesPref(KeychainStore& store) {
    Service service(store);
    fuzz::runTask(service.load());
}

// One preference service, picked by `which`, loaded from the text.
void loadOwnFilesPrefs(const QString& text, unsigned which) {
    OwnFilesKeychain store(text);
    OwnFilesNetwork network;
    OwnFilesProfileApi api;
    // Cases 0 to 17 are named and the default takes 18, so the modulus is the number of branches.
    // A new case needs a larger modulus too, or it is never reached.
    switch (which % 19) {
    case 0:
        return loadOwnFilesPref<ChosenCameraService>(store);
    case 1:
        return loadOwnFilesPref<ChosenMicrophoneService>(store);
    case 2:
        return loadOwnFilesPref<ChosenSpeakerService>(store);
    case 3:
        return loadOwnFilesPref<OutputVolumeService>(store);
    case 4:
        return loadOwnFilesPref<NoiseSuppressionService>(store);
    case 5:
        return loadOwnFilesPref<LanguageChoiceService>(store);
    case 6:
        return loadOwnFilesPref<ThemeModeService>(store);
    case 7:
        return loadOwnFilesPref<ReadReceiptToggleService>(store);
    case 8:
        return loadOwnFilesPref<CollapsedSectionsService>(store);
    case 9:
        return loadOwnFilesPref<EmojiPrefsService>(store);
    case 10:
        return loadOwnFilesPref<NotificationPreviewToggleService>(store);
    case 11:
        return loadOwnFilesPref<PushToTalkService>(store);
    case 12:
        return loadOwnFilesPref<ToggleShortcutService>(store);
    case 13: {
        AutoDownloadPolicyService autoDownload(store, network);
        return fuzz::runTask(autoDownload.load());
    }
    case 14: {
        WhatsNewSeenService whatsNew(store, "1.0.9");
        return fuzz::runTask(whatsNew.load());
    }
    case 15: {
        AvatarVisibilityService avatars(store, api);
        return fuzz::runTask(avatars.load());
    }
    case 16: {
        AppearOfflineService offline(store, api);
        return fuzz::runTask(offline.load());
    }
    // The token storage has no single load, so its getters are called one by one, split between
    // this case and the default. Their answers are dropped: only reading without an escaping
    // exception counts.
    case 17: {
        TokenStorage tokens(store);
        (void)fuzz::runTask(tokens.getAccessToken());
        (void)fuzz::runTask(tokens.getUserId());
        (void)fuzz::runTask(tokens.getDeviceId());
        return;
    }
    default: {
        TokenStorage tokens(store);
        (void)fuzz::runTask(tokens.getOwnerMarker());
        (void)fuzz::runTask(tokens.getPendingInviteToken());
        return;
    }
    }
}

// The stored forms' own readers.
void readOwnFilesPrefs(const QString& text) {
    const double volume = OutputVolumeService::parseStored(text);
    // Both NaN and the infinities fail this test. The range is not checked here, only that the
    // value is a finite number, which is then handed to the writer.
    if (!std::isfinite(volume)) fuzz::broken("a stored volume read as no number");
    (void)OutputVolumeService::formatStored(volume);
    (void)NoiseSuppressionService::parseStoredCheck(text);
    (void)CollapsedSectionsService::serialize(CollapsedSectionsService::parse(text));
    (void)EmojiPrefsService::parseRecent(text);
    (void)PushToTalkSetting::parse(text);
    (void)ToggleShortcutSetting::parse(text);
    (void)TokenStorage::parseOwnerMarker(text);
    // The JSON library throws on a text that is no JSON, an empty one included, and on a value of
    // the wrong type. Both are ordinary endings here; an exception of another kind escapes and
    // ends the run.
    try {
        const nlohmann::json value = nlohmann::json::parse(text.toStdString());
        (void)VoiceShortcut::fromJson(value);
        (void)HighCheck::fromJson(value);
    } catch (const nlohmann::json::exception&) {}
}

}  // namespace
}  // namespace kavru

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavru;
    const std::string_view text = fuzz::textOf(data, size);
    // Invalid UTF-8 becomes replacement characters here, so the preference and placement readers
    // see well-formed text. The notification state is read from the raw bytes instead.
    const QString qtext = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (const auto placement = WindowPlacement::decode(qtext)) {
        // The round trip compares the decoded placements, not the texts, since two different texts
        // may stand for the same placement. What encode writes must be readable again and give
        // equal values.
        const auto again = WindowPlacement::decode(placement->encode());
        if (!again || !(*again == *placement)) fuzz::broken("a window placement written again reads differently");
        (void)restoredWindowBounds({QRectF(0, 0, 1920, 1080)}, placement->bounds);
    }
    try {
        (void)platform::readNotificationState(text, "bus", "server");
    } catch (const JsonReadError&) {
        // Not a state file: the registry starts empty.
    }
    readOwnFilesPrefs(qtext);
    // The picking byte stays in the text as its first character. A text opening with '1' (49, and
    // 49 % 19 = 11) therefore loads the push-to-talk setting, and one opening with '[' (91 % 19 =
    // 15) the avatar visibility. Empty input has no byte to pick with and ends after the readers
    // above.
    if (size > 0) loadOwnFilesPrefs(qtext, data[0]);
    return 0;
}
