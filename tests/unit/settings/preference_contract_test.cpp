// The rules every keychain-backed preference follows, checked for each key:
// how stored text loads (one table per key: absent, garbage, wrong case,
// exact values, failed read), that a setter made while the load's read is in
// flight wins, and that a failed write keeps the in-memory value.

#include "core/settings/audio_prefs.h"
#include "core/settings/language_prefs.h"
#include "core/settings/other_prefs.h"
#include "core/settings/shortcut_prefs.h"
#include "settings_test_support.h"

#include <functional>
#include <memory>

namespace kavru::test {
namespace {

// One preference service seen through strings.
struct Pref {
    std::function<QCoro::Task<>()> load;
    std::function<QCoro::Task<>()> set;  // changes it to a value that differs from every default
    std::function<QString()> value;
    std::shared_ptr<void> keep;
};
using PrefFactory = std::function<Pref(KeychainStore&)>;

template <class S, class... Extra>
Pref make(std::shared_ptr<S> service, std::function<QCoro::Task<>(S&)> set, std::function<QString(S&)> value,
          std::shared_ptr<void> extra = nullptr) {
    Pref p;
    p.load = [service] { return service->load(); };
    if (set) p.set = [service, set] { return set(*service); };
    p.value = [service, value] { return value(*service); };
    p.keep = std::make_shared<std::pair<std::shared_ptr<S>, std::shared_ptr<void>>>(service, extra);
    return p;
}

QString orNone(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("<none>");
}

QString shortcutText(const std::optional<VoiceShortcut>& s) {
    return s ? QString::fromStdString(s->toJson().dump()) : QStringLiteral("<none>");
}

const QString kKeyJson = QStringLiteral(R"({"kind":"key","usage":458767,"modifiers":["control"],"label":"L"})");
const QString kMouseJson = QStringLiteral(R"({"kind":"mouse","button":"back"})");

// ---- the preferences

Pref languageChoice(KeychainStore& s) {
    return make<LanguageChoiceService>(
        std::make_shared<LanguageChoiceService>(s), [](auto& x) { return x.setChoice(LanguageChoice::tr); },
        [](auto& x) { return languageChoiceCode(x.choice()).value_or(QStringLiteral("system")); });
}

Pref themeMode(KeychainStore& s) {
    return make<ThemeModeService>(
        std::make_shared<ThemeModeService>(s), [](auto& x) { return x.setMode(ThemeMode::dark); },
        [](auto& x) { return themeModeName(x.mode()); });
}

template <class S>
Pref device(KeychainStore& s) {
    return make<S>(
        std::make_shared<S>(s), [](auto& x) { return x.setDeviceId(QStringLiteral("dev-9")); },
        [](auto& x) { return orNone(x.deviceId()); });
}

Pref outputVolume(KeychainStore& s) {
    return make<OutputVolumeService>(
        std::make_shared<OutputVolumeService>(s), [](auto& x) { return x.setVolume(0.25); },
        [](auto& x) { return QString::number(x.volume()); });
}

Pref noiseLevel(KeychainStore& s) {
    return make<NoiseSuppressionService>(
        std::make_shared<NoiseSuppressionService>(s), [](auto& x) { return x.setLevel(NoiseSuppressionLevel::off); },
        [](auto& x) { return noiseSuppressionLevelName(x.level()); });
}

QString checkText(const NoiseSuppressionService& x) {
    if (!x.highCheck()) return QStringLiteral("<none>");
    const HighCheck& c = *x.highCheck();
    return QStringLiteral("%1 %2 %3 %4 %5 drops=%6")
        .arg(c.passed ? "passed" : "failed")
        .arg(c.burstMeanMs)
        .arg(c.pacedLate)
        .arg(c.pacedWorstMs)
        .arg(c.build)
        .arg(x.highDrops());
}

Pref highCheck(KeychainStore& s) {
    return make<NoiseSuppressionService>(
        std::make_shared<NoiseSuppressionService>(s),
        [](auto& x) {
            return x.setHighCheck(HighCheck{true, 1.5, 0, 3.0, QStringLiteral("set")}, 1);
        },
        [](auto& x) { return checkText(x); });
}

Pref pushToTalk(KeychainStore& s) {
    return make<PushToTalkService>(
        std::make_shared<PushToTalkService>(s),
        [](auto& x) { return x.choosePushToTalk(VoiceShortcut(MouseShortcut{MouseSideButton::forward})); },
        [](auto& x) {
            return QStringLiteral("%1 %2")
                .arg(x.setting().mode == InputMode::pushToTalk ? "pushToTalk" : "openMic")
                .arg(shortcutText(x.setting().shortcut));
        });
}

Pref toggles(KeychainStore& s) {
    return make<ToggleShortcutService>(
        std::make_shared<ToggleShortcutService>(s),
        [](auto& x) { return x.record(ToggleAction::deafen, VoiceShortcut(MouseShortcut{MouseSideButton::forward})); },
        [](auto& x) {
            return QStringLiteral("mute=%1 deafen=%2")
                .arg(shortcutText(x.setting().mute), shortcutText(x.setting().deafen));
        });
}

Pref readReceipts(KeychainStore& s) {
    return make<ReadReceiptToggleService>(
        std::make_shared<ReadReceiptToggleService>(s), [](auto& x) { return x.setEnabled(false); },
        [](auto& x) { return QString::fromLatin1(x.enabled() ? "on" : "off"); });
}

Pref autoDownload(KeychainStore& s) {
    auto network = std::make_shared<FakeNetworkStatus>();
    return make<AutoDownloadPolicyService>(
        std::make_shared<AutoDownloadPolicyService>(s, *network),
        [](auto& x) { return x.setSetting(AutoDownloadSetting::never); },
        [](auto& x) { return autoDownloadSettingName(x.setting()); }, network);
}

Pref collapsed(KeychainStore& s) {
    return make<CollapsedSectionsService>(
        std::make_shared<CollapsedSectionsService>(s),
        [](auto& x) { return x.setCollapsed(QStringLiteral("s9"), QStringLiteral("voice"), true); },
        [](auto& x) { return CollapsedSectionsService::serialize(x.sections()); });
}

Pref emojiRecent(KeychainStore& s) {
    return make<EmojiPrefsService>(
        std::make_shared<EmojiPrefsService>(s), [](auto& x) { return x.recordUse(QStringLiteral("🎉")); },
        [](auto& x) { return x.recent().value().join(QLatin1Char(',')); });
}

Pref emojiTone(KeychainStore& s) {
    return make<EmojiPrefsService>(
        std::make_shared<EmojiPrefsService>(s), [](auto& x) { return x.setTone(SkinTone::mediumDark); },
        [](auto& x) { return skinToneName(x.tone().value()); });
}

Pref whatsNew(KeychainStore& s) {
    return make<WhatsNewSeenService>(
        std::make_shared<WhatsNewSeenService>(s), [](auto& x) { return x.save(); },
        [](auto& x) { return orNone(x.seenVersion()); });
}

Pref avatarVisibility(KeychainStore& s) {
    auto api = std::make_shared<FakeProfileSettingsApi>();
    return make<AvatarVisibilityService>(
        std::make_shared<AvatarVisibilityService>(s, *api),
        [](auto& x) { return x.setVisibility(AvatarVisibility::publicly); },
        [](auto& x) { return AvatarVisibilityWire::name(x.visibility()); }, api);
}

Pref appearOffline(KeychainStore& s) {
    auto api = std::make_shared<FakeProfileSettingsApi>();
    return make<AppearOfflineService>(
        std::make_shared<AppearOfflineService>(s, *api), [](auto& x) { return x.setEnabled(true); },
        [](auto& x) { return QString::fromLatin1(x.enabled() ? "on" : "off"); }, api);
}

Pref notificationPreview(KeychainStore& s) {
    return make<NotificationPreviewToggleService>(
        std::make_shared<NotificationPreviewToggleService>(s), {},
        [](auto& x) { return QString::fromLatin1(x.enabled() ? "on" : "off"); });
}

// ---- load tables, one per key

constexpr const char* kFailedRead = "<failed read>";

struct LoadCase {
    const char* stored;  // nullptr: no item; kFailedRead: the read fails
    const char* expected;
};

struct KeyTable {
    const char* key;
    PrefFactory factory;
    std::vector<LoadCase> cases;
};

std::vector<KeyTable> loadTables() {
    return {
        {"language_choice",
         languageChoice,
         {{nullptr, "system"},
          {kFailedRead, "system"},
          {"en", "en"},
          {"tr", "tr"},
          {"EN", "system"},
          {"Tr", "system"},
          {"system", "system"},
          {" en", "system"},
          {"", "system"},
          {"de", "system"}}},
        {"theme_mode",
         themeMode,
         {{nullptr, "system"},
          {kFailedRead, "system"},
          {"light", "light"},
          {"dark", "dark"},
          {"system", "system"},
          {"Dark", "system"},
          {"LIGHT", "system"},
          {"blue", "system"},
          {"", "system"}}},
        {"chosen_camera",
         device<ChosenCameraService>,
         {{nullptr, "<none>"}, {kFailedRead, "<none>"}, {"", "<none>"}, {"cam-1", "cam-1"}, {"CAM 2", "CAM 2"}}},
        {"chosen_microphone",
         device<ChosenMicrophoneService>,
         {{nullptr, "<none>"}, {kFailedRead, "<none>"}, {"", "<none>"}, {"mic-1", "mic-1"}}},
        {"chosen_speaker",
         device<ChosenSpeakerService>,
         {{nullptr, "<none>"}, {kFailedRead, "<none>"}, {"", "<none>"}, {"spk-1", "spk-1"}}},
        {"output_volume",
         outputVolume,
         {{nullptr, "1"},
          {kFailedRead, "1"},
          {"0.5", "0.5"},
          {"2", "2"},
          {"0", "0"},
          {"3", "2"},
          {"-1", "0"},
          {"abc", "1"},
          {"", "1"},
          {"inf", "1"},
          {"nan", "1"},
          {"1e400", "1"},
          {"1.5x", "1"}}},
        {"noise_suppression",
         noiseLevel,
         {{nullptr, "medium"},
          {kFailedRead, "medium"},
          {"off", "off"},
          {"medium", "medium"},
          {"high", "high"},
          {"HIGH", "medium"},
          {"Off", "medium"},
          {"loud", "medium"}}},
        {"noise_suppression_high_check",
         highCheck,
         {{nullptr, "<none>"},
          {kFailedRead, "<none>"},
          {"not json", "<none>"},
          {"[]", "<none>"},
          {R"({"passed":true,"burstMeanMs":1.5,"pacedLate":2,"pacedWorstMs":4.25,"build":"b7","drops":2})",
           "passed 1.5 2 4.25 b7 drops=2"},
          {R"({"passed":false,"burstMeanMs":2,"pacedLate":0,"pacedWorstMs":3,"build":"b7"})",
           "failed 2 0 3 b7 drops=0"},
          {R"({"passed":true,"burstMeanMs":1,"pacedLate":0,"pacedWorstMs":3,"build":"b7","drops":2.5})",
           "passed 1 0 3 b7 drops=0"},
          {R"({"passed":true,"burstMeanMs":1,"pacedLate":0,"pacedWorstMs":3})", "<none>"},
          {R"({"passed":true,"burstMeanMs":1,"pacedLate":2.5,"pacedWorstMs":3,"build":"b"})", "<none>"},
          {R"({"passed":true,"burstMeanMs":1,"pacedLate":"2","pacedWorstMs":3,"build":"b"})", "<none>"},
          {R"({"passed":"true","burstMeanMs":1,"pacedLate":2,"pacedWorstMs":3,"build":"b"})", "<none>"},
          {R"({"passed":true,"burstMeanMs":"1","pacedLate":2,"pacedWorstMs":3,"build":"b"})", "<none>"}}},
        {"push_to_talk",
         pushToTalk,
         {{nullptr, "openMic <none>"},
          {kFailedRead, "openMic <none>"},
          {"garbage", "openMic <none>"},
          {"[]", "openMic <none>"},
          {R"({"mode":"pushToTalk"})", "openMic <none>"},
          {R"({"mode":"pushToTalk","shortcut":{"kind":"mouse","button":"back"}})",
           "pushToTalk {\"kind\":\"mouse\",\"button\":\"back\"}"},
          {R"({"mode":"openMic","shortcut":{"kind":"mouse","button":"back"}})",
           "openMic {\"kind\":\"mouse\",\"button\":\"back\"}"},
          {R"({"mode":"PushToTalk","shortcut":{"kind":"mouse","button":"back"}})",
           "openMic {\"kind\":\"mouse\",\"button\":\"back\"}"},
          {R"({"mode":"pushToTalk","shortcut":{"kind":"mouse","button":"side"}})", "openMic <none>"}}},
        {"toggle_shortcuts",
         toggles,
         {{nullptr, "mute=<none> deafen=<none>"},
          {kFailedRead, "mute=<none> deafen=<none>"},
          {"{", "mute=<none> deafen=<none>"},
          {"[1]", "mute=<none> deafen=<none>"},
          {R"({"mute":"m"})", "mute=<none> deafen=<none>"},
          {R"({"deafen":{"kind":"mouse","button":"forward"}})",
           "mute=<none> deafen={\"kind\":\"mouse\",\"button\":\"forward\"}"},
          {R"({"mute":{"kind":"key","usage":458767},"deafen":{"kind":"key","usage":0}})",
           "mute={\"kind\":\"key\",\"usage\":458767} deafen=<none>"}}},
        {"read_receipts_enabled",
         readReceipts,
         {{nullptr, "on"},
          {kFailedRead, "on"},
          {"false", "off"},
          {"true", "on"},
          {"FALSE", "on"},
          {"False", "on"},
          {"0", "on"},
          {"", "on"}}},
        {"media_auto_download",
         autoDownload,
         {{nullptr, "always"},
          {kFailedRead, "always"},
          {"never", "never"},
          {"wifi_only", "wifi_only"},
          {"always", "always"},
          {"wifiOnly", "always"},
          {"NEVER", "always"},
          {"", "always"}}},
        {"collapsed_sections",
         collapsed,
         {{nullptr, "{}"},
          {kFailedRead, "{}"},
          {"", "{}"},
          {"{}", "{}"},
          {"not json", "{}"},
          {"[]", "{}"},
          {R"({"s1":["text","bogus"]})", R"({"s1":["text"]})"},
          {R"({"s1":["secret","Text","voice"],"s2":["text"]})", R"({"s1":["secret","voice"],"s2":["text"]})"},
          {R"({"s1":"text"})", "{}"},
          {R"({"s1":["text"],"s2":"voice"})", "{}"},
          {R"({"s1":["text",3]})", "{}"}}},
        {"emoji_recent",
         emojiRecent,
         {{nullptr, ""},
          {kFailedRead, ""},
          {R"(["😀","👍"])", "😀,👍"},
          {R"(["😀",1])", ""},
          {R"("😀")", ""},
          {"{}", ""},
          {"nope", ""}}},
        {"emoji_skin_tone",
         emojiTone,
         {{nullptr, "none"},
          {kFailedRead, "none"},
          {"dark", "dark"},
          {"mediumLight", "mediumLight"},
          {"Dark", "none"},
          {"medium_light", "none"},
          {"", "none"}}},
        {"whats_new_seen",
         whatsNew,
         {{nullptr, "<none>"}, {kFailedRead, "<none>"}, {"", "<none>"}, {"1.0.8", "1.0.8"}, {"junk", "junk"}}},
        {"avatar_visibility",
         avatarVisibility,
         {{nullptr, "friends"},
          {kFailedRead, "friends"},
          {"public", "public"},
          {"friends", "friends"},
          {"Public", "friends"},
          {"everyone", "friends"}}},
        {"appear_offline",
         appearOffline,
         {{nullptr, "off"}, {kFailedRead, "off"}, {"true", "on"}, {"false", "off"}, {"TRUE", "off"}, {"1", "off"}}},
        {"notification_preview_enabled",
         notificationPreview,
         {{nullptr, "on"}, {kFailedRead, "on"}, {"false", "off"}, {"False", "on"}, {"no", "on"}}},
    };
}

// The language choice is read again by every load (start-up runs it once);
// every other preference reads its item at most once.
bool rereadsOnLoad(const char* key) {
    return std::string(key) == "language_choice";
}

class PreferenceContract : public SettingsTest {};

TEST_F(PreferenceContract, EachKeyLoadsItsTableOfStoredTexts) {
    for (const KeyTable& table : loadTables()) {
        for (const LoadCase& c : table.cases) {
            SCOPED_TRACE(std::string(table.key) + " <- " + (c.stored ? c.stored : "<absent>"));
            MemoryKeychainStore keychain;
            const QString key = QString::fromLatin1(table.key);
            if (c.stored == kFailedRead) {
                keychain.set(key, QStringLiteral("true"));  // whatever is there, the read fails
                keychain.failAll(Op::read);
            } else if (c.stored) {
                keychain.set(key, QString::fromUtf8(c.stored));
            }
            Pref pref = table.factory(keychain);
            runTask(pref.load());
            EXPECT_EQ(pref.value(), QString::fromUtf8(c.expected));
            // Loading never writes.
            EXPECT_TRUE(keychain.mutations().empty());
            // A second load reads nothing more.
            const size_t reads = keychain.calls().size();
            runTask(pref.load());
            if (!rereadsOnLoad(table.key)) {
                EXPECT_EQ(keychain.calls().size(), reads);
            }
        }
    }
}

struct SetterCase {
    const char* key;
    PrefFactory factory;
    const char* stored;  // a stored text that loads differently from what the setter sets
    // For a setter that adds to what is stored (a use of an emoji): the value
    // and the stored text once a read in flight came back. Others win whole.
    const char* joined = nullptr;
    const char* joinedStored = nullptr;
};

std::vector<SetterCase> setterCases() {
    return {
        {"language_choice", languageChoice, "en"},
        {"theme_mode", themeMode, "light"},
        {"chosen_camera", device<ChosenCameraService>, "cam-1"},
        {"chosen_microphone", device<ChosenMicrophoneService>, "mic-1"},
        {"chosen_speaker", device<ChosenSpeakerService>, "spk-1"},
        {"output_volume", outputVolume, "1.5"},
        {"noise_suppression", noiseLevel, "high"},
        {"noise_suppression_high_check", highCheck,
         R"({"passed":false,"burstMeanMs":9,"pacedLate":4,"pacedWorstMs":20,"build":"old","drops":3})"},
        {"push_to_talk", pushToTalk, R"({"mode":"pushToTalk","shortcut":{"kind":"mouse","button":"back"}})"},
        {"toggle_shortcuts", toggles, R"({"mute":{"kind":"mouse","button":"back"}})"},
        {"read_receipts_enabled", readReceipts, "true"},
        {"media_auto_download", autoDownload, "wifi_only"},
        {"collapsed_sections", collapsed, R"({"s1":["text"]})"},
        {"emoji_recent", emojiRecent, R"(["😀"])", "🎉,😀", R"(["🎉","😀"])"},
        {"emoji_skin_tone", emojiTone, "light"},
        {"whats_new_seen", whatsNew, "1.0.1"},
        {"avatar_visibility", avatarVisibility, "friends"},
        {"appear_offline", appearOffline, "false"},
    };
}

TEST_F(PreferenceContract, SetterDuringInFlightLoadWins) {
    for (const SetterCase& c : setterCases()) {
        SCOPED_TRACE(c.key);
        MemoryKeychainStore keychain;
        const QString key = QString::fromLatin1(c.key);
        keychain.set(key, QString::fromUtf8(c.stored));
        Pref pref = c.factory(keychain);

        keychain.hold(Op::read);
        QCoro::Task<> loading = pref.load();
        ASSERT_GE(keychain.heldCount(), 1u);
        keychain.hold(Op::read, false);
        runTask(pref.set());
        const QString afterSet = pref.value();
        const std::optional<QString> storedBySetter = keychain.get(key);
        keychain.releaseAll();
        runTask(std::move(loading));

        if (c.joined) {
            EXPECT_EQ(storedBySetter, QString::fromUtf8(c.stored)) << "written over what was being read";
            EXPECT_EQ(pref.value(), QString::fromUtf8(c.joined)) << "the use did not join what was stored";
            EXPECT_EQ(keychain.get(key), QString::fromUtf8(c.joinedStored));
        } else {
            EXPECT_EQ(pref.value(), afterSet) << "the stale read overwrote the user's choice";
            EXPECT_EQ(keychain.get(key), storedBySetter);
        }

        // A fresh service reads back what the setter stored.
        Pref again = c.factory(keychain);
        runTask(again.load());
        EXPECT_EQ(again.value(), c.joined ? QString::fromUtf8(c.joined) : afterSet);
    }
}

// Services over two items: a setter of either item, made while either
// item's read is in flight, keeps its own value and never stops the other
// item from loading what is stored.
struct TwoItems {
    std::function<QCoro::Task<>()> load;
    struct Item {
        const char* key;
        const char* stored;
        QString loaded;  // what the stored text loads as
        std::function<QCoro::Task<>()> set;
        std::function<QString()> value;
        // The value when the setter ran while this item was still being read
        // and adds to it (empty: the setter's value stays).
        QString joined;
    };
    Item items[2];
    std::shared_ptr<void> keep;
};

TwoItems emojiItems(KeychainStore& s) {
    auto x = std::make_shared<EmojiPrefsService>(s);
    return TwoItems{
        [x] { return x->load(); },
        {{"emoji_recent", R"(["😀","👍"])", QStringLiteral("😀,👍"), [x] { return x->recordUse(QStringLiteral("🎉")); },
          [x] { return x->recent().value().join(QLatin1Char(',')); }, QStringLiteral("🎉,😀,👍")},
         {"emoji_skin_tone", "dark", QStringLiteral("dark"), [x] { return x->setTone(SkinTone::light); },
          [x] { return skinToneName(x->tone().value()); }}},
        x};
}

TwoItems noiseItems(KeychainStore& s) {
    auto x = std::make_shared<NoiseSuppressionService>(s);
    return TwoItems{
        [x] { return x->load(); },
        {{"noise_suppression", "high", QStringLiteral("high"), [x] { return x->setLevel(NoiseSuppressionLevel::off); },
          [x] { return noiseSuppressionLevelName(x->level()); }},
         {"noise_suppression_high_check",
          R"({"passed":false,"burstMeanMs":9,"pacedLate":4,"pacedWorstMs":20,"build":"old","drops":3})",
          QStringLiteral("failed 9 4 20 old drops=3"),
          [x] {
              return x->setHighCheck(HighCheck{true, 1.5, 0, 3.0, QStringLiteral("set")}, 1);
          },
          [x] { return checkText(*x); }}},
        x};
}

TEST_F(PreferenceContract, ASetterOfOneItemLeavesTheOtherItemsLoad) {
    const std::pair<const char*, std::function<TwoItems(KeychainStore&)>> services[] = {
        {"emoji", emojiItems},
        {"noise suppression", noiseItems},
    };
    for (const auto& [name, factory] : services) {
        for (int setItem = 0; setItem < 2; ++setItem) {
            for (std::size_t readsDone = 0; readsDone < 2; ++readsDone) {
                SCOPED_TRACE(std::string(name) + ", setting item " + std::to_string(setItem) + " after " +
                             std::to_string(readsDone) + " finished read(s)");
                MemoryKeychainStore keychain;
                TwoItems pref = factory(keychain);
                for (const auto& item : pref.items)
                    keychain.set(QString::fromLatin1(item.key), QString::fromUtf8(item.stored));
                keychain.hold(Op::read);
                QCoro::Task<> loading = pref.load();
                for (std::size_t i = 0; i < readsDone; ++i) ASSERT_TRUE(keychain.releaseOne());
                ASSERT_GE(keychain.heldCount(), 1u);
                keychain.hold(Op::read, false);
                runTask(pref.items[setItem].set());
                const QString afterSet = pref.items[setItem].value();
                keychain.releaseAll();
                runTask(std::move(loading));

                const TwoItems::Item& other = pref.items[1 - setItem];
                // The items are read in order: the set item was in flight
                // when no read had finished before it, or for the second.
                const bool setDuringItsRead = static_cast<std::size_t>(setItem) == readsDone;
                const QString expected =
                    setDuringItsRead && !pref.items[setItem].joined.isEmpty() ? pref.items[setItem].joined : afterSet;
                EXPECT_EQ(pref.items[setItem].value(), expected) << "the stale read overwrote the user's choice";
                EXPECT_EQ(other.value(), other.loaded) << "the other item was never loaded";
                EXPECT_EQ(keychain.get(QString::fromLatin1(other.key)), QString::fromUtf8(other.stored));
            }
        }
    }
}

TEST_F(PreferenceContract, FailedWriteKeepsTheInMemoryValue) {
    for (const SetterCase& c : setterCases()) {
        SCOPED_TRACE(c.key);
        MemoryKeychainStore keychain;
        const QString key = QString::fromLatin1(c.key);
        keychain.set(key, QString::fromUtf8(c.stored));
        Pref pref = c.factory(keychain);
        runTask(pref.load());
        const QString loaded = pref.value();

        keychain.failAll(Op::write);
        keychain.failAll(Op::remove);
        EXPECT_NO_THROW(runTask(pref.set()));
        EXPECT_NE(pref.value(), loaded);
        EXPECT_EQ(keychain.get(key), QString::fromUtf8(c.stored)) << "nothing was stored";
        // A later load leaves the in-memory value alone.
        runTask(pref.load());
        if (!rereadsOnLoad(c.key)) {
            EXPECT_NE(pref.value(), loaded);
        }
    }
}

}  // namespace
}  // namespace kavru::test
