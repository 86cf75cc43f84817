#include "shared/emoji/emoji_catalogue.h"

#include "base/async/completer.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QFile>

#include <deque>

namespace kavru::emoji {
namespace {

// A small catalogue whose words make the search ranks visible.
const char* kSmall = R"({"unicode":"15.1","groups":[
 {"id":"smileys_emotion","emoji":[
   {"e":"😀","en":["grinning face","smile","happy"],"tr":["sırıtan yüz","gülme"]},
   {"e":"🙂","en":["slightly smiling face","smile"]},
   {"e":"😃","en":["face with big eyes","grin"]},
   {"e":"❤️","en":["red heart","love"],"tr":["kırmızı kalp","aşk"]}]},
 {"id":"people_body","emoji":[
   {"e":"👍","t":["👍🏻","👍🏼","👍🏽","👍🏾","👍🏿"],"en":["thumbs up","+1","yes"],"tr":["beğen","İyi","Işık"]},
   {"e":"🫱","en":["big hand"],"tr":["ılık el"]},
   {"e":"❤","en":["later heart"]}]}]})";

EmojiCatalogue small() {
    return EmojiCatalogue::parse(QByteArray(kSmall));
}

QStringList shown(const std::vector<const EmojiEntry*>& entries) {
    QStringList out;
    for (const EmojiEntry* entry : entries) out.append(entry->e);
    return out;
}

TEST(EmojiCatalogueTest, KeysIgnoreVariationSelectorsAndLaterEntriesWin) {
    const EmojiCatalogue catalogue = small();
    // "❤️" and "❤" share a key; the later entry holds it.
    ASSERT_NE(catalogue.entryFor(QStringLiteral("❤️")), nullptr);
    EXPECT_EQ(catalogue.entryFor(QStringLiteral("❤️")), catalogue.entryFor(QStringLiteral("❤")));
    EXPECT_EQ(catalogue.entryFor(QStringLiteral("❤"))->nameIn(QStringLiteral("en")), QStringLiteral("later heart"));
    // A toned variant finds its base entry.
    ASSERT_NE(catalogue.entryFor(QStringLiteral("👍🏽")), nullptr);
    EXPECT_EQ(catalogue.entryFor(QStringLiteral("👍🏽"))->e, QStringLiteral("👍"));
    EXPECT_EQ(catalogue.entryFor(QStringLiteral("🦄")), nullptr);
}

TEST(EmojiCatalogueTest, TonesAndLanguageFallback) {
    const EmojiCatalogue catalogue = small();
    const EmojiEntry& thumbs = *catalogue.entryFor(QStringLiteral("👍"));
    EXPECT_EQ(thumbs.inTone(SkinTone::none), QStringLiteral("👍"));
    EXPECT_EQ(thumbs.inTone(SkinTone::light), QStringLiteral("👍🏻"));
    EXPECT_EQ(thumbs.inTone(SkinTone::dark), QStringLiteral("👍🏿"));
    const EmojiEntry& smile = *catalogue.entryFor(QStringLiteral("🙂"));
    EXPECT_EQ(smile.inTone(SkinTone::medium), QStringLiteral("🙂"));
    EXPECT_EQ(smile.nameIn(QStringLiteral("tr")), QStringLiteral("slightly smiling face"));
    EXPECT_EQ(thumbs.nameIn(QStringLiteral("tr")), QStringLiteral("beğen"));
}

TEST(EmojiCatalogueTest, SearchRanksAndFolding) {
    const EmojiCatalogue catalogue = small();
    struct Case {
        const char* query;
        const char* language;
        QStringList expected;
    };
    const std::vector<Case> cases{
        // rank 0: name starts with the query; rank 1: a name word does;
        // rank 2: a keyword only; catalogue order within a rank.
        {"smil", "en", {"🙂", "😀"}},
        {"gr", "en", {"😀", "😃"}},
        {"face", "en", {"😃", "😀", "🙂"}},
        {"  gri  ", "en", {"😀", "😃"}},
        // every word must begin some word, in any order, names and keywords alike
        {"happy grin", "en", {"😀"}},
        {"face:big", "en", {"😃"}},
        {"big", "en", {"🫱", "😃"}},
        {"smile nothing", "en", {}},
        {"   ", "en", {}},
        {":,: ,", "en", {}},
        // Turkish folding: İ, I, ı and i are one letter
        {"İYİ", "tr", {"👍"}},
        {"iyi", "tr", {"👍"}},
        {"IŞIK", "tr", {"👍"}},
        {"işık", "tr", {"👍"}},
        {"ilik", "tr", {"🫱"}},
        {"SIRITAN", "tr", {"😀"}},
        // a missing language falls back to the English words
        {"slightly", "tr", {"🙂"}},
        {"kırmızı", "tr", {"❤️"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(catalogue.search(QString::fromUtf8(c.query), QString::fromLatin1(c.language))), c.expected)
            << c.query;
    }
}

TEST(EmojiCatalogueTest, MalformedCataloguesAreRefused) {
    const std::vector<const char*> bad{
        "",
        "[]",
        R"({"groups":[]})",
        R"({"unicode":15,"groups":[]})",
        R"({"unicode":"15","groups":{}})",
        R"({"unicode":"15","groups":[{"emoji":[]}]})",
        R"({"unicode":"15","groups":[{"id":3,"emoji":[]}]})",
        R"({"unicode":"15","groups":[{"id":"a","emoji":[{"en":["x"]}]}]})",
        R"({"unicode":"15","groups":[{"id":"a","emoji":[{"e":"x"}]}]})",
        R"({"unicode":"15","groups":[{"id":"a","emoji":[{"e":"x","en":[]}]}]})",
        R"({"unicode":"15","groups":[{"id":"a","emoji":[{"e":"x","en":["x"],"t":"y"}]}]})",
        R"({"unicode":"15","groups":[{"id":"a","emoji":[{"e":"x","en":["x"],"tr":[1]}]}]})",
    };
    for (const char* text : bad) {
        EXPECT_THROW(EmojiCatalogue::parse(QByteArray(text)), EmojiCatalogueError) << text;
    }
}

TEST(EmojiCatalogueTest, TheBundledCatalogueHasTheGroupsTheQuickSetAndTurkish) {
    const EmojiCatalogue catalogue = EmojiCatalogue::parse([] {
        QFile file(QString::fromLatin1(BundledEmojiAsset::kPath));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }());
    QStringList ids;
    for (const EmojiGroup& group : catalogue.groups()) ids.append(group.id);
    EXPECT_EQ(ids, (QStringList{"smileys_emotion", "people_body", "animals_nature", "food_drink", "travel_places",
                                "activities", "objects", "symbols", "flags"}));
    for (const char* quick : {"👍", "❤️", "😂", "😮", "😢", "🙏", "✋"}) {
        const EmojiEntry* entry = catalogue.entryFor(QString::fromUtf8(quick));
        ASSERT_NE(entry, nullptr) << quick;
        // A reaction picked in the picker and one from the quick row are
        // the same text, so they make one tally.
        EXPECT_EQ(entry->e, QString::fromUtf8(quick)) << quick;
        EXPECT_TRUE(entry->words.contains(QStringLiteral("tr"))) << quick;
    }
    EXPECT_EQ(catalogue.entryFor(QStringLiteral("✋"))->t->size(), 5);
    EXPECT_EQ(catalogue.search(QStringLiteral("kırmızı kalp"), QStringLiteral("tr")).front()->e,
              QStringLiteral("❤️"));
}

// A source whose reads the test answers one by one.
class ScriptedAsset final : public EmojiAssetSource {
public:
    QCoro::Task<QByteArray> read() override {
        ++reads;
        pending.emplace_back();
        auto waiting = pending.back().future();
        co_return co_await std::move(waiting);
    }
    int reads = 0;
    std::deque<Completer<QByteArray>> pending;
};

class EmojiCatalogueStoreTest : public test::LoopTest {};

TEST_F(EmojiCatalogueStoreTest, ConcurrentLoadsShareOneReadAndAFailureIsReadAgain) {
    ScriptedAsset asset;
    EmojiCatalogueStore store(asset);
    EXPECT_EQ(store.loaded(), nullptr);

    // Two loads before the asset answers: one read; its failure reaches both.
    auto first = store.load();
    auto second = store.load();
    drain();
    ASSERT_EQ(asset.reads, 1);
    asset.pending.front().fail(std::make_exception_ptr(EmojiCatalogueError("gone")));
    EXPECT_THROW(runTask(std::move(first)), EmojiCatalogueError);
    EXPECT_THROW(runTask(std::move(second)), EmojiCatalogueError);
    EXPECT_EQ(store.loaded(), nullptr);

    // Invalid JSON fails the same way.
    auto third = store.load();
    drain();
    ASSERT_EQ(asset.reads, 2);
    asset.pending.back().complete(QByteArray("{"));
    EXPECT_THROW(runTask(std::move(third)), EmojiCatalogueError);

    // The next load reads again and keeps the answer.
    auto fourth = store.load();
    drain();
    ASSERT_EQ(asset.reads, 3);
    asset.pending.back().complete(QByteArray(kSmall));
    const auto loaded = runTask(std::move(fourth));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(store.loaded(), loaded);
    EXPECT_EQ(runTask(store.load()), loaded);
    // Answering from what was kept keeps it.
    EXPECT_EQ(store.loaded(), loaded);
    EXPECT_EQ(runTask(store.load()), loaded);
    EXPECT_EQ(asset.reads, 3);
}

}  // namespace
}  // namespace kavru::emoji
