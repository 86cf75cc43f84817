// The forward of one message: which route each leg takes, the bytes fetched
// once, failed legs that do not stop the others, and the words it shows.

#include "features/forwarding/forward_source.h"
#include "features/forwarding/forwarder.h"
#include "tests/fakes/forwarding/forwarding_fakes.h"
#include "tests/support/loop_test.h"
#include "tests/unit/forwarding/forwarding_rows.h"

#include <gtest/gtest.h>

namespace kavru::forwarding {
namespace {

using test::FakeDownloads;
using test::FakeSends;

const ForwardTarget kDirect{QStringLiteral("c-dm"), QStringLiteral("Bob"), false, std::nullopt};
const ForwardTarget kSecret{QStringLiteral("ch-secret"), QStringLiteral("#plans"), false, std::nullopt};
const ForwardTarget kSameServer{QStringLiteral("ch-same"), QStringLiteral("#general"), false, QStringLiteral("s-home")};
const ForwardTarget kOtherServer{QStringLiteral("ch-other"), QStringLiteral("#random"), false,
                                 QStringLiteral("s-away")};

ForwardSource textSource() {
    return storedMessageSource(test::messageRow(QStringLiteral("m-1"), QStringLiteral("hello")));
}

ForwardSource storedPhotoSource() {
    storage::Message m = test::messageRow(QStringLiteral("m-1"), QStringLiteral("look"));
    m.attachment = test::attachmentBytes("dm/key-1");
    return storedMessageSource(m);
}

ForwardSource channelSource(bool withAttachment) {
    ForwardSource source;
    source.text = QStringLiteral("hi <@u-ann>");
    source.plainText = QStringLiteral("hi @Ann");
    source.serverId = QStringLiteral("s-home");
    if (withAttachment) {
        ChannelAttachmentDescriptor descriptor;
        descriptor.kind = QStringLiteral("image");
        descriptor.storageKey = QStringLiteral("com/key-9");
        descriptor.filename = QStringLiteral("cat.png");
        descriptor.size = 7;
        source.channelAttachment = ChannelAttachmentSource{descriptor, QStringLiteral("ch-src"), QStringLiteral("42")};
    }
    return source;
}

class ForwarderTest : public ::kavru::test::LoopTest {
protected:
    std::vector<ForwardOutcome> run(const ForwardSource& source, std::vector<ForwardTarget> targets,
                                    std::vector<int>* progress = nullptr) {
        Forwarder forwarder(sends, downloads);
        return runTask(forwarder.forward(source, std::move(targets), [progress](int index) {
            if (progress) progress->push_back(index);
        }));
    }
    FakeSends sends;
    FakeDownloads downloads;
};

struct RouteCase {
    const char* name;
    ForwardSource (*source)();
    ForwardTarget target;
    QString call;
    int storedDownloads;
    int channelDownloads;
};

TEST_F(ForwarderTest, EachSourceAndTargetTakesItsRoute) {
    const RouteCase cases[] = {
        {"text to a conversation", textSource, kDirect, "sendText(c-dm|hello)", 0, 0},
        {"text to a secret channel", textSource, kSecret, "sendText(ch-secret|hello)", 0, 0},
        {"text to a server channel", textSource, kOtherServer, "textIntoChannel(ch-other|hello)", 0, 0},
        {"stored photo to a conversation", storedPhotoSource, kDirect, "copiedAttachment(c-dm|dm/key-1|look)", 0, 0},
        {"stored photo to a secret channel", storedPhotoSource, kSecret, "copiedAttachment(ch-secret|dm/key-1|look)", 0,
         0},
        {"stored photo to a server channel", storedPhotoSource, kOtherServer,
         "forwardAttachmentIntoChannel(ch-other|s-away|look|7)", 1, 0},
        {"channel text to its own server", [] { return channelSource(false); }, kSameServer,
         "textIntoChannel(ch-same|hi <@u-ann>)", 0, 0},
        {"channel text to another server", [] { return channelSource(false); }, kOtherServer,
         "textIntoChannel(ch-other|hi @Ann)", 0, 0},
        {"channel text to a conversation", [] { return channelSource(false); }, kDirect, "sendText(c-dm|hi @Ann)", 0,
         0},
        {"channel photo to another server", [] { return channelSource(true); }, kOtherServer,
         "channelAttachment(ch-other|ch-src|com/key-9|hi @Ann)", 0, 0},
        {"channel photo to a conversation", [] { return channelSource(true); }, kDirect,
         "forwardAttachmentAcrossSurface(c-dm|cat.png|hi @Ann|7)", 0, 1},
        {"channel photo to a secret channel", [] { return channelSource(true); }, kSecret,
         "forwardAttachmentAcrossSurface(ch-secret|cat.png|hi @Ann|7)", 0, 1},
    };
    // Legs answered at once and legs answered on a later turn of the loop
    // (the real sends suspend) take the same routes.
    for (bool later : {false, true}) {
        for (const RouteCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (later ? ", answered later" : ", answered at once"));
            sends = FakeSends();
            sends.suspends = later;
            downloads = FakeDownloads();
            const auto outcomes = run(c.source(), {c.target});
            EXPECT_EQ(sends.calls, QStringList{c.call});
            ASSERT_EQ(outcomes.size(), 1u);
            EXPECT_TRUE(outcomes[0].ok);
            EXPECT_EQ(downloads.storedCount, c.storedDownloads);
            EXPECT_EQ(downloads.channelCount, c.channelDownloads);
        }
    }
}

TEST_F(ForwarderTest, BytesAreFetchedOncePerForwardWhateverTheLegsThatNeedThem) {
    const ForwardTarget second{QStringLiteral("ch-2"), QStringLiteral("#two"), false, QStringLiteral("s-away")};
    std::vector<int> progress;
    const auto outcomes = run(storedPhotoSource(), {kOtherServer, kDirect, second}, &progress);
    EXPECT_EQ(downloads.storedCount, 1);
    EXPECT_EQ(progress, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(sends.calls, (QStringList{"forwardAttachmentIntoChannel(ch-other|s-away|look|7)",
                                        "copiedAttachment(c-dm|dm/key-1|look)",
                                        "forwardAttachmentIntoChannel(ch-2|s-away|look|7)"}));
    for (const ForwardOutcome& outcome : outcomes) EXPECT_TRUE(outcome.ok);

    downloads = FakeDownloads();
    run(channelSource(true), {kDirect, kSecret, kOtherServer});
    EXPECT_EQ(downloads.channelCount, 1);
}

TEST_F(ForwarderTest, EveryLegThatNeedsTheFetchedBytesGetsAllOfThem) {
    const ForwardTarget third{QStringLiteral("ch-3"), QStringLiteral("#three"), false, QStringLiteral("s-away")};
    const ForwardTarget fourth{QStringLiteral("ch-4"), QStringLiteral("#four"), false, QStringLiteral("s-away")};
    const auto outcomes = run(storedPhotoSource(), {kOtherServer, third, fourth});
    EXPECT_EQ(downloads.storedCount, 1);
    EXPECT_EQ(sends.calls, (QStringList{"forwardAttachmentIntoChannel(ch-other|s-away|look|7)",
                                        "forwardAttachmentIntoChannel(ch-3|s-away|look|7)",
                                        "forwardAttachmentIntoChannel(ch-4|s-away|look|7)"}));
    for (const ForwardOutcome& outcome : outcomes) EXPECT_TRUE(outcome.ok);
}

TEST_F(ForwarderTest, BytesThatCannotBeHadFailEveryLegThatNeedsThemAndAreAskedOnce) {
    downloads.fail = true;
    const ForwardTarget second{QStringLiteral("ch-2"), QStringLiteral("#two"), false, QStringLiteral("s-away")};
    const auto outcomes = run(storedPhotoSource(), {kOtherServer, kDirect, second});
    EXPECT_EQ(downloads.storedCount, 1);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_TRUE(outcomes[1].ok);  // the service copies the blob for a conversation
    EXPECT_FALSE(outcomes[2].ok);
    EXPECT_EQ(sends.calls, QStringList{"copiedAttachment(c-dm|dm/key-1|look)"});
}

TEST_F(ForwarderTest, AFailedOrThrowingLegDoesNotStopTheNext) {
    const ForwardTarget a{QStringLiteral("c-a"), QStringLiteral("Ann"), false, std::nullopt};
    const ForwardTarget b{QStringLiteral("c-b"), QStringLiteral("Bob"), false, std::nullopt};
    const ForwardTarget c{QStringLiteral("ch-c"), QStringLiteral("#c"), false, QStringLiteral("s-1")};
    for (bool later : {false, true}) {
        for (bool throws : {false, true}) {
            SCOPED_TRACE(std::string(throws ? "throws" : "refused") + (later ? ", answered later" : ""));
            sends = FakeSends();
            sends.suspends = later;
            (throws ? sends.throwing : sends.refused).insert(QStringLiteral("c-b"));
            const auto outcomes = run(textSource(), {a, b, c});
            EXPECT_EQ(outcomes, (std::vector<ForwardOutcome>{{a, true}, {b, false}, {c, true}}));
            EXPECT_EQ(sends.calls.size(), 3);
        }
    }
}

TEST(ForwardSourceTest, ProgressShowsOnlyWithAnAttachmentOrAServerChannel) {
    struct Case {
        const char* name;
        ForwardSource source;
        std::vector<ForwardTarget> targets;
        bool shows;
    };
    const Case cases[] = {
        {"text to conversations", textSource(), {kDirect, kSecret}, false},
        {"text with a server channel", textSource(), {kDirect, kOtherServer}, true},
        {"stored photo to a conversation", storedPhotoSource(), {kDirect}, true},
        {"channel photo to a conversation", channelSource(true), {kDirect}, true},
        {"channel text to a conversation", channelSource(false), {kDirect}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showsProgress(c.source, c.targets), c.shows);
    }
}

TEST(ForwardSourceTest, ProgressLineCountsInBothLanguages) {
    EXPECT_EQ(progressLine(u"en", 1, 1), QStringLiteral("Forwarding…"));
    EXPECT_EQ(progressLine(u"tr", 1, 1), QStringLiteral("İletiliyor…"));
    EXPECT_EQ(progressLine(u"en", 2, 3), QStringLiteral("Forwarding 2 of 3…"));
    EXPECT_EQ(progressLine(u"tr", 2, 3), QStringLiteral("İletiliyor: 2/3…"));
}

TEST(ForwardSourceTest, OutcomeLineNamesTheFailedTargetsInBothLanguages) {
    const ForwardTarget a{QStringLiteral("a"), QStringLiteral("Ann"), false, std::nullopt};
    const ForwardTarget b{QStringLiteral("b"), QStringLiteral("#news"), false, QStringLiteral("s")};
    const ForwardTarget c{QStringLiteral("c"), QStringLiteral("100%1 club"), false, std::nullopt};
    struct Case {
        std::vector<ForwardOutcome> outcomes;
        OutcomeLine en;
        OutcomeLine tr;
    };
    const Case cases[] = {
        {{{a, true}}, {false, "Forwarded"}, {false, "İletildi"}},
        {{{a, true}, {b, true}, {c, true}}, {false, "Forwarded to 3"}, {false, "3 yere iletildi"}},
        {{{a, true}, {b, false}, {c, true}},
         {true, "Forwarded to 2 of 3. Couldn't forward to #news"},
         {true, "3 yerden 2 tanesine iletildi. İletilemedi: #news"}},
        {{{a, false}, {b, true}, {c, false}},
         {true, "Forwarded to 1 of 3. Couldn't forward to Ann, 100%1 club"},
         {true, "3 yerden 1 tanesine iletildi. İletilemedi: Ann, 100%1 club"}},
        {{{a, false}, {b, false}}, {true, "Couldn't forward to Ann, #news"}, {true, "İletilemedi: Ann, #news"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(forwardOutcomeLine(u"en", c.outcomes), c.en);
        EXPECT_EQ(forwardOutcomeLine(u"tr", c.outcomes), c.tr);
    }
}

TEST(ForwardSourceTest, StoredMessagesOfferForwardOnlyWhenThereIsSomethingToSend) {
    struct Case {
        const char* name;
        void (*change)(storage::Message&);
        bool offers;
    };
    const Case cases[] = {
        {"plain text", [](storage::Message&) {}, true},
        {"system row 100", [](storage::Message& m) { m.msgType = 100; }, false},
        {"system row 101", [](storage::Message& m) { m.msgType = 101; }, false},
        {"deleted", [](storage::Message& m) { m.deletedBy = storage::MessageDeletedBy::author; }, false},
        {"unreadable", [](storage::Message& m) { m.unreadable = true; }, false},
        {"committed attachment", [](storage::Message& m) { m.attachment = test::attachmentBytes("dm/k"); }, true},
        {"upload not finished", [](storage::Message& m) { m.attachment = test::attachmentBytes(""); }, false},
        {"bytes that do not parse",
         [](storage::Message& m) {
             m.attachment = std::vector<uint8_t>{0xff, 0xff, 0xff};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage::Message m = test::messageRow(QStringLiteral("m"), QStringLiteral("hi"));
        c.change(m);
        EXPECT_EQ(offersForward(m), c.offers);
    }
}

TEST(ForwardSourceTest, StoredSourceCarriesTheCommittedAttachmentAndItsOwner) {
    storage::Message m =
        test::messageRow(QStringLiteral("m-7"), QStringLiteral("cap"), QStringLiteral("u"), QStringLiteral("c-9"));
    m.attachment = test::attachmentBytes("dm/k-7", "clip.mp4", chat::v1::ATTACHMENT_KIND_VIDEO);
    const ForwardSource source = storedMessageSource(m);
    ASSERT_TRUE(source.attachment);
    EXPECT_EQ(source.attachment->storagekey(), "dm/k-7");
    EXPECT_EQ(source.owner, (MediaOwner{QStringLiteral("dm"), QStringLiteral("c-9"), QStringLiteral("m-7")}));
    EXPECT_FALSE(source.serverId);
    EXPECT_EQ(storedMessagePreview(u"en", m), QStringLiteral("🎥 cap"));
    EXPECT_EQ(storedMessagePreview(u"en", test::messageRow(QStringLiteral("x"), QStringLiteral("plain"))),
              QStringLiteral("plain"));
}

}  // namespace
}  // namespace kavru::forwarding
