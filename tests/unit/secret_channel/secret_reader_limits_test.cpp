// The reader rules of secret channels: the limit of 50 besides the owner,
// who may be picked, the search folding and the info's controls.
#include "features/secret_channel/secret_reader_limits.h"
#include "tests/fakes/secret_channel/secret_channel_fakes.h"

#include <gtest/gtest.h>

namespace kavru::secret_channel::test {
namespace {

// Pins down the reader rules as plain functions, without a service or an event loop. The limit
// check takes a finished total, so the callers decide who counts: the creation total adds the user
// unless they own the server, and the count of chosen readers leaves the owner out. The remaining
// tests cover who can be picked, how a search matches, and which controls the info offers.
TEST(SecretReaderLimits, FiftyReadersBesidesTheOwnerAreAllowedAndFiftyOneAreNot) {
    const struct {
        int already;
        int picked;
        bool over;
    } cases[] = {{49, 0, false}, {49, 1, false}, {49, 2, true}, {50, 0, false}, {50, 1, true}, {0, 51, true}};
    for (const auto& c : cases)
        EXPECT_EQ(overReaderLimit(c.already + c.picked), c.over) << c.already << " + " << c.picked;
}

TEST(SecretReaderLimits, TheCreationFormCountsTheUserUnlessTheUserOwnsTheServer) {
    // 49 picked readers and the user make 50, which fits; 50 picked would make 51. A user who owns
    // the server adds nothing, so 50 picked still fit.
    EXPECT_EQ(creationReaderCount(49, false), 50);
    EXPECT_FALSE(overReaderLimit(creationReaderCount(49, false)));
    EXPECT_TRUE(overReaderLimit(creationReaderCount(50, false)));
    EXPECT_FALSE(overReaderLimit(creationReaderCount(50, true)));
}

TEST(SecretReaderLimits, ChosenReadersLeaveOnlyAKnownOwnerOut) {
    const QStringList readers{"own", "me", "bob"};
    EXPECT_EQ(chosenReaders(readers, QStringLiteral("own")), 2);
    // With the owner unknown nobody can be left out, so the full list counts.
    EXPECT_EQ(chosenReaders(readers, std::nullopt), 3);
    EXPECT_EQ(chosenReaders({"own"}, QStringLiteral("own")), 0);
}

TEST(SecretReaderLimits, CandidatesAreNeitherBotsNorExcludedInMemberOrder) {
    const std::vector<ServerMember> members{
        secretMember("b", "Bea"), secretMember("bot", "Bot", {}, ServerRole::member, true),
        secretMember("own", "Olga", {}, ServerRole::owner), secretMember("a", "Ali")};
    QStringList ids;
    for (const auto& m : readerCandidates(members, {"own", "x"})) ids << m.userId;
    // Bea stays ahead of Ali: the members' order is kept, not sorted by name. The excluded id "x"
    // matches nobody and has no effect.
    EXPECT_EQ(ids, (QStringList{"b", "a"}));
    EXPECT_EQ(ownerOf(members), QStringLiteral("own"));
    EXPECT_FALSE(ownerOf({secretMember("a", "Ali")}).has_value());
}

TEST(SecretReaderLimits, SearchFoldsEveryFormOfIOnBothSides) {
    const struct {
        const char* label;
        const char* query;
        bool match;
    } cases[] = {{"Irmak", "i", true}, {"ılgın", "i", true},  {"İpek", "ip", true}, {"Bob", "i", false},
                 {"Ayşe", "  ", true}, {"Işık", "IŞI", true}, {"Can", "cem", false}};
    // I, ı, İ and i all fold to one letter, so "i" finds both "Irmak" and "ılgın". A query of only
    // spaces matches every label.
    for (const auto& c : cases)
        EXPECT_EQ(labelMatches(QString::fromUtf8(c.label), QString::fromUtf8(c.query)), c.match)
            << c.label << " / " << c.query;
}

TEST(SecretReaderLimits, TheInfoOffersItsControlsByReadingManagingAndOwning) {
    const struct {
        bool reader, manager, owner;
        SecretInfoControls controls;
    } cases[] = {
        // add, remove, leave, delete, add myself
        {true, true, false, {true, true, true, true, false}},
        {true, true, true, {true, true, false, true, false}},
        {true, false, false, {false, false, true, false, false}},
        {false, true, false, {false, false, false, true, true}},
        {false, false, false, {false, false, false, false, false}},
    };
    // The owner can never leave, even as a reader and manager. A manager who does not read the
    // channel may only delete it or add themself.
    for (const auto& c : cases)
        EXPECT_EQ(secretInfoControls(c.reader, c.manager, c.owner), c.controls) << c.reader << c.manager << c.owner;
}

}  // namespace
}  // namespace kavru::secret_channel::test
