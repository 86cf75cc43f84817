// System notices and which sighted devices are new.
#include "core/messages/system_notice.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

TEST(SystemNotice, EncodesKindFirstAndDecodesStrictly) {
    // The arguments are given with "name" first, but QMap sorts by key, so the encoded text has
    // "by" first. Kind still precedes args, which plain alphabetical order would reverse.
    messages::SystemNotice n{messages::NoticeKind::removedBy, {{"name", "Ann"}, {"by", "Bo"}}};
    EXPECT_EQ(n.encode(), R"({"kind":"removed_by","args":{"by":"Bo","name":"Ann"}})");
    EXPECT_EQ(messages::SystemNotice::decode(n.encode()), n);
    struct Case {
        const char* content;
        bool valid;
    };
    // The envelope is strict: it must be an object with a known kind given as text and an args
    // object. A single argument of the wrong type does not spoil the notice.
    const Case cases[] = {
        {R"({"kind":"left","args":{"name":"A","n":5}})", true},
        {R"({"kind":"nope","args":{}})", false},
        {R"({"kind":"left"})", false},
        {R"({"kind":3,"args":{}})", false},
        {R"({"kind":"left","args":[]})", false},
        {R"([1])", false},
        {"not json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(messages::SystemNotice::decode(c.content).has_value(), c.valid) << c.content;
    const auto left = messages::SystemNotice::decode(R"({"kind":"left","args":{"name":"A","n":5}})");
    // The number under "n" is skipped, not turned into text, and the valid argument beside it
    // stays.
    EXPECT_EQ(left->args, (QMap<QString, QString>{{"name", "A"}}));
    // Sends each wire name to its kind and back. Two names mapped to one kind would fail, because
    // at least one would return changed.
    for (const char* wire : {"device_added", "added_you", "you_joined", "left", "removed_by", "added_by", "joined"})
        EXPECT_EQ(messages::noticeKindWire(*messages::noticeKindFromWire(wire)), wire);
}

TEST(SystemNotice, DeletedArguments) {
    const messages::SystemNotice n{messages::NoticeKind::removedBy, {{"name", "Ann"}, {"by", "Bo"}}};
    // The value is removed and its key is recorded under "deleted", so a reader can tell a removed
    // name from one that was missing from the start.
    EXPECT_EQ(n.withDeleted({"by"}).args, (QMap<QString, QString>{{"name", "Ann"}, {"deleted", "by"}}));
    // The recorded keys come out sorted, "by,name", and deletedSlots() splits them again. A key
    // the notice does not have changes nothing, not even adding an empty "deleted" entry.
    EXPECT_EQ(n.withDeleted({"name", "by"}).args, (QMap<QString, QString>{{"deleted", "by,name"}}));
    EXPECT_EQ(n.withDeleted({"other"}), n);
    EXPECT_EQ(n.withDeleted({"name", "by"}).deletedSlots(), (QSet<QString>{"by", "name"}));
    // The device name is trimmed first. If nothing is left, the argument is omitted, just as when
    // no name was given.
    EXPECT_EQ(messages::deviceAddedNotice(QString("  ")).args.size(), 0);
    EXPECT_EQ(messages::deviceAddedNotice(QString(" Eve ")).args.value("name"), "Eve");
    EXPECT_EQ(messages::deviceAddedNotice(std::nullopt).args.size(), 0);
    // The id is built purely from its inputs, so asking again with the same values gives the same
    // row id.
    EXPECT_EQ(messages::newDeviceRowId("c1", 1700), "sys-dc-c1-1700");
    EXPECT_EQ(messages::readerNoticeRowId("ch", 5, 1), "sys-secret-ch-5-1");
}

TEST(DeviceSightings, WhichDevicesAreNew) {
    struct Case {
        const char* what;
        QSet<int64_t> known;
        int64_t high;
        messages::SightingKind kind;
        std::vector<int64_t> sighted, fresh;
    };
    // With no known devices and a high water of 0 there is no basis for comparison, so just an
    // announcement reports devices as new. Once devices are known, the new ones are those not in
    // the set: {1, 2} against 1, 2, 3 gives 3. With a high water alone, 6 is above 4 and new,
    // while 3 is not.
    const Case cases[] = {
        {"first open of a stranger", {}, 0, messages::SightingKind::opened, {3}, {}},
        {"first fetch records silently", {}, 0, messages::SightingKind::fetched, {1, 2}, {}},
        {"first announcement counts", {}, 0, messages::SightingKind::announced, {1, 2}, {1, 2}},
        {"known devices decide", {1, 2}, 2, messages::SightingKind::announced, {1, 2, 3}, {3}},
        {"same list again", {1, 2, 3}, 3, messages::SightingKind::announced, {1, 2, 3}, {}},
        {"high water decides without known", {}, 4, messages::SightingKind::opened, {6}, {6}},
        {"below the high water", {}, 4, messages::SightingKind::opened, {3}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messages::newDevicesOf(c.known, c.high, c.kind, c.sighted), c.fresh) << c.what;
}

}  // namespace
}  // namespace kavru::sync
