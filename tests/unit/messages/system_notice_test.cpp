// System notices and which sighted devices are new.
#include "core/messages/system_notice.h"

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

TEST(SystemNotice, EncodesKindFirstAndDecodesStrictly) {
    SystemNotice n{NoticeKind::removedBy, {{"name", "Ann"}, {"by", "Bo"}}};
    EXPECT_EQ(n.encode(), R"({"kind":"removed_by","args":{"by":"Bo","name":"Ann"}})");
    EXPECT_EQ(SystemNotice::decode(n.encode()), n);
    struct Case {
        const char* content;
        bool valid;
    };
    const Case cases[] = {
        {R"({"kind":"left","args":{"name":"A","n":5}})", true},
        {R"({"kind":"nope","args":{}})", false},
        {R"({"kind":"left"})", false},
        {R"({"kind":3,"args":{}})", false},
        {R"({"kind":"left","args":[]})", false},
        {R"([1])", false},
        {"not json", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemNotice::decode(c.content).has_value(), c.valid) << c.content;
    const auto left = SystemNotice::decode(R"({"kind":"left","args":{"name":"A","n":5}})");
    EXPECT_EQ(left->args, (QMap<QString, QString>{{"name", "A"}}));
    for (const char* wire : {"device_added", "added_you", "you_joined", "left", "removed_by", "added_by", "joined"})
        EXPECT_EQ(noticeKindWire(*noticeKindFromWire(wire)), wire);
}

TEST(SystemNotice, DeletedArguments) {
    const SystemNotice n{NoticeKind::removedBy, {{"name", "Ann"}, {"by", "Bo"}}};
    EXPECT_EQ(n.withDeleted({"by"}).args, (QMap<QString, QString>{{"name", "Ann"}, {"deleted", "by"}}));
    EXPECT_EQ(n.withDeleted({"name", "by"}).args, (QMap<QString, QString>{{"deleted", "by,name"}}));
    EXPECT_EQ(n.withDeleted({"other"}), n);
    EXPECT_EQ(n.withDeleted({"name", "by"}).deletedSlots(), (QSet<QString>{"by", "name"}));
    EXPECT_EQ(deviceAddedNotice(QString("  ")).args.size(), 0);
    EXPECT_EQ(deviceAddedNotice(QString(" Eve ")).args.value("name"), "Eve");
    EXPECT_EQ(deviceAddedNotice(std::nullopt).args.size(), 0);
    EXPECT_EQ(newDeviceRowId("c1", 1700), "sys-dc-c1-1700");
    EXPECT_EQ(readerNoticeRowId("ch", 5, 1), "sys-secret-ch-5-1");
}

TEST(DeviceSightings, WhichDevicesAreNew) {
    struct Case {
        const char* what;
        QSet<int64_t> known;
        int64_t high;
        SightingKind kind;
        std::vector<int64_t> sighted, fresh;
    };
    const Case cases[] = {
        {"first open of a stranger", {}, 0, SightingKind::opened, {3}, {}},
        {"first fetch records silently", {}, 0, SightingKind::fetched, {1, 2}, {}},
        {"first announcement counts", {}, 0, SightingKind::announced, {1, 2}, {1, 2}},
        {"known devices decide", {1, 2}, 2, SightingKind::announced, {1, 2, 3}, {3}},
        {"same list again", {1, 2, 3}, 3, SightingKind::announced, {1, 2, 3}, {}},
        {"high water decides without known", {}, 4, SightingKind::opened, {6}, {6}},
        {"below the high water", {}, 4, SightingKind::opened, {3}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(newDevicesOf(c.known, c.high, c.kind, c.sighted), c.fresh) << c.what;
}

}  // namespace
}  // namespace kavru::sync
