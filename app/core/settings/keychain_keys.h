#pragma once

// Every keychain item this application reads or writes, by key. The keys
// are part of the stored format: never rename one.
namespace kavru::keychain_keys {

// Session items (TokenStorage).
inline constexpr const char* accessToken = "auth_access_token";
inline constexpr const char* refreshToken = "auth_refresh_token";
inline constexpr const char* apiBaseUrl = "auth_api_base_url";
inline constexpr const char* userId = "auth_user_id";
inline constexpr const char* deviceId = "auth_device_id";
inline constexpr const char* username = "auth_username";
inline constexpr const char* ownerMarker = "owner_marker";
inline constexpr const char* pendingInviteToken = "pending_invite_token";
inline constexpr const char* pendingAddLink = "pending_add_link";
inline constexpr const char* voipPushTokenLast = "voip_push_token_last";
// Set while a deleted account's local data still waits to be erased.
inline constexpr const char* erasePending = "erase_pending";

// Language and theme.
inline constexpr const char* languageChoice = "language_choice";
inline constexpr const char* themeMode = "theme_mode";

// Media devices, volume, noise suppression.
inline constexpr const char* chosenCamera = "chosen_camera";
inline constexpr const char* chosenMicrophone = "chosen_microphone";
inline constexpr const char* chosenSpeaker = "chosen_speaker";
inline constexpr const char* outputVolume = "output_volume";
inline constexpr const char* noiseSuppression = "noise_suppression";
inline constexpr const char* noiseSuppressionHighCheck = "noise_suppression_high_check";

// Voice shortcuts.
inline constexpr const char* pushToTalk = "push_to_talk";
inline constexpr const char* toggleShortcuts = "toggle_shortcuts";

// Other preferences.
inline constexpr const char* readReceiptsEnabled = "read_receipts_enabled";
inline constexpr const char* mediaAutoDownload = "media_auto_download";
inline constexpr const char* collapsedSections = "collapsed_sections";
inline constexpr const char* emojiRecent = "emoji_recent";
inline constexpr const char* emojiSkinTone = "emoji_skin_tone";
inline constexpr const char* whatsNewSeen = "whats_new_seen";
inline constexpr const char* avatarVisibility = "avatar_visibility";
inline constexpr const char* appearOffline = "appear_offline";
inline constexpr const char* notificationPreviewEnabled = "notification_preview_enabled";

}  // namespace kavru::keychain_keys
