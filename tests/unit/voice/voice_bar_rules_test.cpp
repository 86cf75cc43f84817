/*
 * Checks the rules that turn a voice session's state into what the voice bar shows: its line of
 * text, its buttons and its flags. The rules are plain functions of their arguments, so each test
 * is a table of states and expected answers, with no event loop or fakes. The helpers build the
 * states, and the text rules take the language as an argument, which lets one row be checked in
 * English and Turkish.
 */
#include "features/voice/voice_bar_rules.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

const AppLocalizations& voiceBarEn() {
    return lookupAppLocalizations(QStringLiteral("en"));
}

const AppLocalizations& voiceBarTr() {
    return lookupAppLocalizations(QStringLiteral("tr"));
}

// Lost together with reconnecting is the rejoin window, which the rules treat unlike plain lost:
// it keeps its buttons and raises no alarm.
VoiceChannelState voiceBarState(VoiceChannelStatus status, bool reconnecting = false) {
    VoiceChannelState state;
    state.status = status;
    state.isReconnecting = reconnecting;
    state.channelId = QStringLiteral("v1");
    return state;
}

// Leaves the width at its default, as the line names only the height. A null name stands for a
// screen without one.
RunningShare voiceBarShare(std::optional<QString> name, int height, ShareQuality quality) {
    return RunningShare{CaptureSource{.id = QStringLiteral("s"), .name = std::move(name), .height = height}, quality};
}

// Many rows fit more than one rule, and the answer shows which wins. A running share beats others
// sharing, reconnecting beats the share, and a refusal beats the connecting line.
TEST(VoiceBarDetail, FirstRuleThatAppliesInBothLanguages) {
    using S = VoiceChannelStatus;
    auto sharing = voiceBarState(S::inChannel);
    sharing.share.running = voiceBarShare(QStringLiteral("Screen 1"), 900, ShareQuality::clearAndSmooth);
    auto sharingWhileReconnecting = sharing;
    sharingWhileReconnecting.isReconnecting = true;
    auto refusedAtBar = voiceBarState(S::connecting);
    refusedAtBar.share.refusal = ShareRefusal::screenRecordingMissing;
    refusedAtBar.share.refusalHome = ShareRefusalHome::bar;
    // The same refusal with another home: the bar passes over it and falls through to its
    // connecting line.
    auto refusedAtSurface = refusedAtBar;
    refusedAtSurface.share.refusalHome = ShareRefusalHome::surface;
    auto startFailed = voiceBarState(S::inChannel);
    startFailed.share.refusal = ShareRefusal::startFailed;
    startFailed.share.refusalHome = ShareRefusalHome::bar;
    auto camera = voiceBarState(S::inChannel);
    camera.camera.on = true;
    // Handed to the rule as finished text, so it stands in English inside the Turkish answers too.
    const QString others = QStringLiteral("2 people are sharing");
    struct Case {
        const char* name;
        VoiceChannelState state;
        std::optional<QString> others;
        // The flag beside the text isn't tied to the text: "Reconnecting…" has it false in the
        // rejoin window but true while a share is running.
        VoiceBarDetail en;
        QString tr;
    };
    const std::vector<Case> cases = {
        {"closed", voiceBarState(S::closed), others, {"This channel was deleted", true}, "Bu kanal silindi"},
        {"lost",
         voiceBarState(S::lost),
         others,
         {"Connection lost — click to rejoin", true},
         "Bağlantı koptu — yeniden katılmak için tıkla"},
        {"rejoin window", voiceBarState(S::lost, true), {}, {"Reconnecting…", false}, "Yeniden bağlanılıyor…"},
        {"reconnecting beats the share",
         sharingWhileReconnecting,
         {},
         {"Reconnecting…", true},
         "Yeniden bağlanılıyor…"},
        {"own share",
         sharing,
         others,
         {"Sharing Screen 1 · 900p · 60 fps", true},
         "Screen 1 paylaşılıyor · 900p · 60 fps"},
        {"refusal at the bar", refusedAtBar, {}, {"Allow screen capture", false}, "Ekran kaydına izin ver"},
        {"start failed",
         startFailed,
         {},
         {"Couldn't start sharing. Try again.", false},
         "Paylaşım başlatılamadı. Tekrar dene."},
        {"refusal elsewhere",
         refusedAtSurface,
         {},
         {"Connecting… securing audio", false},
         "Bağlanıyor… ses şifreleniyor"},
        {"camera and others sharing",
         camera,
         others,
         {"Camera on · 2 people are sharing", false},
         "Kamera açık · 2 people are sharing"},
        {"camera", camera, {}, {"Camera on", false}, "Kamera açık"},
        {"others sharing", voiceBarState(S::inChannel), others, {others, false}, others},
        {"connected", voiceBarState(S::inChannel), {}, {"Voice connected", false}, "Ses bağlı"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(voiceBarDetail(voiceBarEn(), c.state, c.others), c.en) << c.name;
        // Only the text is compared here, as the English check above covers the flag.
        EXPECT_EQ(voiceBarDetail(voiceBarTr(), c.state, c.others).text, c.tr) << c.name;
    }
}

// The height is the smaller of the screen's and the preset's: a 1440 screen gives 1080p at clear
// and 720p at smooth, while a 600 screen stays at 600p. The name "%2" must come out as it is and
// not be taken for a placeholder and filled with the height. Without a name the line drops height
// and rate as well.
TEST(VoiceBarShareLine, TakesTheSmallerHeightAndThePresetsRate) {
    struct Case {
        RunningShare share;
        QString en;
    };
    const std::vector<Case> cases = {
        {voiceBarShare(QStringLiteral("Left"), 1440, ShareQuality::clear), "Sharing Left · 1080p · 30 fps"},
        {voiceBarShare(QStringLiteral("Left"), 1440, ShareQuality::smooth), "Sharing Left · 720p · 60 fps"},
        {voiceBarShare(QStringLiteral("%2"), 600, ShareQuality::smooth), "Sharing %2 · 600p · 60 fps"},
        {voiceBarShare(std::nullopt, 600, ShareQuality::smooth), "Sharing your screen"},
    };
    for (const auto& c : cases) EXPECT_EQ(runningShareBarLine(voiceBarEn(), c.share), c.en);
}

// Share turns into stop share while a share runs, and camera off is added at the end only while
// the camera is on. Deafen is disabled while connecting but enabled in the rejoin window; mute is
// enabled in both. Plain lost and closed have no controls at all.
TEST(VoiceBarControls, ShownAndEnabledByTheSession) {
    using S = VoiceChannelStatus;
    using K = VoiceBarControlKind;
    auto sharingWithCamera = voiceBarState(S::inChannel);
    sharingWithCamera.share.running = voiceBarShare(QStringLiteral("A"), 1080, ShareQuality::clear);
    sharingWithCamera.camera.on = true;
    auto connectingWithCamera = voiceBarState(S::connecting);
    connectingWithCamera.camera.on = true;
    struct Case {
        const char* name;
        VoiceChannelState state;
        std::vector<VoiceBarControl> controls;
    };
    const std::vector<Case> cases = {
        {"in channel", voiceBarState(S::inChannel), {{K::share, true}, {K::mute, true}, {K::deafen, true}}},
        {"sharing with camera",
         sharingWithCamera,
         {{K::stopShare, true}, {K::mute, true}, {K::deafen, true}, {K::cameraOff, true}}},
        {"connecting",
         connectingWithCamera,
         {{K::share, false}, {K::mute, true}, {K::deafen, false}, {K::cameraOff, true}}},
        {"rejoin window", voiceBarState(S::lost, true), {{K::share, false}, {K::mute, true}, {K::deafen, true}}},
        {"lost", voiceBarState(S::lost), {}},
        {"closed", voiceBarState(S::closed), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(voiceBarControls(c.state), c.controls) << c.name;
}

// Live comes from the own share or from anyone else's, so the second row is live with anyone
// false. Lost and closed alarm instead, even with others sharing, but the rejoin window stays
// live. Flags a row doesn't name are false.
TEST(VoiceBarFlags, LiveNeverWhileAlarming) {
    using S = VoiceChannelStatus;
    auto sharing = voiceBarState(S::inChannel);
    sharing.share.running = voiceBarShare(QStringLiteral("A"), 1080, ShareQuality::clear);
    struct Case {
        VoiceChannelState state;
        bool anyone;
        VoiceBarFlags flags;
    };
    const std::vector<Case> cases = {
        {voiceBarState(S::inChannel), true, {.live = true}},
        {sharing, false, {.sharing = true, .live = true}},
        {voiceBarState(S::lost), true, {.lost = true, .alarming = true}},
        {voiceBarState(S::lost, true), true, {.live = true}},
        {voiceBarState(S::closed), true, {.closed = true, .alarming = true}},
    };
    // These rows have no names, so a failure is told by its index.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(voiceBarFlags(cases[i].state, cases[i].anyone), cases[i].flags) << i;
}

}  // namespace
}  // namespace kavru::voice::test
