#include "shared/thread/link_text.h"

#include "shared/thread/thread_services.h"
#include "shared/thread/thread_support.h"
#include "base/time/manual_clock.h"
#include "tests/fakes/thread/fake_thread_services.h"

#include <gtest/gtest.h>

namespace kavru::thread {
namespace {

TEST(LinkTextTest, NumbersRunOnAcrossPlainStretches) {
    LinkNumbering numbering("kavru.app");
    // A mention sits between two plain stretches of one text.
    const QString before = "see https://a.example and ";
    const QString after = " then www.b.example";
    const auto first = numbering.withLinks(before, 0);
    const auto second = numbering.withLinks(after, before.size() + 8);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].number, 0);
    EXPECT_EQ(second[0].number, 1);
    EXPECT_EQ(first[0].start, 4);
    EXPECT_EQ(second[0].start, before.size() + 8 + 6);
    // Shown as typed, opened and copied as completed.
    EXPECT_EQ(second[0].address, QUrl("https://www.b.example"));
}

TEST(LinkTextTest, WhatOpeningALinkMeans) {
    struct Case {
        const char* address;
        LinkKind kind;
    };
    const Case cases[] = {
        {"https://example.com/a", LinkKind::web},
        {"https://www.example.com", LinkKind::web},
        {"kavru://invite/ABC-1234", LinkKind::appScreen},
        {"https://kavru.app/i/ABC-1234", LinkKind::appScreen},
        {"kavru://bot/helper", LinkKind::appScreen},
        {"kavru://invite/0f8fad5b-d9cb-469f-a165-70867728950e", LinkKind::appJoin},
    };
    for (const auto& c : cases) EXPECT_EQ(linkKindOf(QUrl(c.address), "kavru.app"), c.kind) << c.address;
}

TEST(LinkTextTest, ModelFindsLinksUnderPositionsAndOpensThroughTheTargets) {
    ManualClock clock;
    test::FakeLinkTargets links;
    test::FakeAttachmentMedia media;
    ThreadServices services(clock, media, links);
    LinkTextModel model;
    model.setServices(&services);
    model.setText("a www.x.example b kavru://invite/0f8fad5b-d9cb-469f-a165-70867728950e");
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(model.linkAt(0), -1);
    EXPECT_EQ(model.linkAt(2), 0);
    EXPECT_EQ(model.linkAt(14), 0);
    EXPECT_EQ(model.linkAt(15), -1);
    EXPECT_EQ(model.kindOf(0), "web");
    EXPECT_EQ(model.kindOf(1), "appJoin");
    EXPECT_EQ(model.addressOf(0), "https://www.x.example");

    model.setHovered(1);
    model.setText("no links now");
    EXPECT_EQ(model.hovered(), -1);

    model.openExternally("https://www.x.example");
    model.openAppLink("kavru://invite/0f8fad5b-d9cb-469f-a165-70867728950e", true);
    model.openAppLink("kavru://invite/ABC-1234", false);
    EXPECT_EQ(links.external, QStringList{"https://www.x.example"});
    EXPECT_EQ(links.appLinks.size(), 2);
    EXPECT_EQ(links.confirmations, (QStringList{"me", ""}));
}

}  // namespace
}  // namespace kavru::thread

namespace kavru::thread {
namespace {

// A message with mentions shows its runs: chips where the tokens were,
// links only in the plain runs and numbered on across them; the runs go to
// the view and back unchanged.
TEST(LinkTextTest, MentionRunsBecomeChipsBetweenLinkedPlainRuns) {
    const std::vector<MentionRun> runs{
        {"see https://a.example ", MentionRunKind::text, {}, {}, {}},
        {"@Ayşe", MentionRunKind::user, {}, QStringLiteral("ayse"), QStringLiteral("u1")},
        {" and ", MentionRunKind::text, {}, {}, {}},
        {"@mods", MentionRunKind::role, 0x3366ff, {}, {}},
        {" www.b.example", MentionRunKind::text, {}, {}, {}},
    };
    EXPECT_EQ(mentionRunsOf(mentionRunList(runs)), runs);

    LinkTextModel model;
    model.setText(QStringLiteral("see https://a.example <@u1> and <@&r1> www.b.example"));
    model.setMentions(mentionRunList(runs));
    EXPECT_EQ(model.shown(), "see https://a.example @Ayşe and @mods www.b.example");
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(model.linkAt(4), 0);
    EXPECT_EQ(model.linkAt(43), 1);
    EXPECT_EQ(model.addressOf(1), "https://www.b.example");
    const auto chip = model.mentionAt(26);
    EXPECT_EQ(chip.value("userId").toString(), "u1");
    EXPECT_EQ(chip.value("handle").toString(), "ayse");
    EXPECT_EQ(chip.value("start").toInt(), 22);
    EXPECT_EQ(chip.value("end").toInt(), 27);
    EXPECT_EQ(model.mentionAt(33).value("userId").toString(), "");
    EXPECT_EQ(model.mentionAt(33).value("end").toInt(), 37);
    EXPECT_TRUE(model.mentionAt(27).isEmpty());

    // Without runs the text shows as written, tokens and all.
    model.setMentions({});
    EXPECT_EQ(model.shown(), model.text());
    EXPECT_EQ(model.mentionCount(), 0);
}

TEST(OpenReceivedFileTest, WarnsForEveryRunnableTypeAndNamesIt) {
    ThreadSupport services;
    for (const char* ext :
         {"sh", "desktop", "appimage", "run", "bin", "jar", "py", "deb", "rpm", "exe", "dmg", "app"}) {
        const QString path = QStringLiteral("/open/Report.%1").arg(QString::fromLatin1(ext).toUpper());
        const auto warning = services.openWarning(path, "en");
        ASSERT_TRUE(warning.value("runnable").toBool()) << ext;
        EXPECT_EQ(warning.value("title").toString(),
                  QStringLiteral("Open this %1 file?").arg(QString::fromLatin1(ext).toUpper()));
        EXPECT_TRUE(warning.value("body").toString().startsWith(
            QStringLiteral("Opening “Report.%1” can run").arg(QString::fromLatin1(ext).toUpper())))
            << ext;
    }
    for (const char* name : {"notes.pdf", "photo.jpg", "archive.tar.gz", "README", "sh"}) {
        EXPECT_FALSE(services.openWarning(QStringLiteral("/open/%1").arg(name), "en").value("runnable").toBool())
            << name;
    }
    const auto tr = services.openWarning("/open/kur.sh", "tr");
    EXPECT_EQ(tr.value("title").toString(), "Bu SH dosyası açılsın mı?");
    EXPECT_TRUE(tr.value("body").toString().startsWith("“kur.sh” dosyasını açmak"));
}

}  // namespace
}  // namespace kavru::thread
