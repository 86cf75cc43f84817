/*
 * Pins the English and Turkish wording of the short texts around channel commands: answer notes,
 * bot states, form buttons and the picker. One table holds both languages, and a single loop picks
 * each text with both localization objects.
 */
#include "core/community/channel_command_texts.h"

#include <gtest/gtest.h>

namespace kavru::community {
namespace {

TEST(ChannelCommandTexts, NotesPickersAndBotStatesInBothLanguages) {
    struct Case {
        const TextPair& text;
        const char* en;
        const char* tr;
    };
    const Case cases[] = {
        {kOnlyYouCanSeeThis, "Only you can see this", "Bunu yalnızca sen görebilirsin"},
        {kDismissAnswer, "Dismiss", "Gizle"},
        {kCommandBotOffline, "offline", "çevrimdışı"},
        {kCommandBotSwitchedOff, "switched off", "kapatıldı"},
        {kCommandFormClose, "Close", "Kapat"},
        {kCommandBlankClear, "Clear", "Temizle"},
        {kBlankPickerSearch, "Search", "Ara"},
        {kBlankPickerLoadFailed, "Couldn't load this list. Try again.", "Bu liste yüklenemedi. Yeniden dene."},
        {kBlankPickerEmpty, "Nothing to pick here.", "Burada seçilecek bir şey yok."},
    };
    const AppLocalizationsEn en;
    const AppLocalizationsTr tr;
    for (const auto& c : cases) {
        // The table holds plain char literals, so they are decoded as UTF-8 before comparing; the
        // Turkish texts contain letters outside ASCII.
        EXPECT_EQ(c.text.pick(en), QString::fromUtf8(c.en));
        EXPECT_EQ(c.text.pick(tr), QString::fromUtf8(c.tr));
    }
}

}  // namespace
}  // namespace kavru::community
