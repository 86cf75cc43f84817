// The newest notes asked for from the About page: available only with an
// entry up to this version, and asked for with that one entry.

#include "features/whats_new/latest_notes.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::whats_new {
namespace {

TEST(LatestNotesSheetTest, OnlyTheNewestEntryUpToThisVersionIsAskedFor) {
    const ReleaseNotesTable none;
    LatestNotesSheet empty(none);
    EXPECT_FALSE(empty.available());
    QSignalSpy emptyAsks(&empty, &LatestNotesSheet::asked);
    empty.ask(lookupAppLocalizations(QStringView(u"en")));
    EXPECT_TRUE(emptyAsks.isEmpty());

    LatestNotesSheet built;
    ASSERT_TRUE(built.available()) << "this build carries its notes";
    QSignalSpy asks(&built, &LatestNotesSheet::asked);
    built.ask(lookupAppLocalizations(QStringView(u"en")));
    ASSERT_EQ(asks.size(), 1);
    const QVariantMap content = asks.at(0).at(0).toMap();
    EXPECT_EQ(content.value(QStringLiteral("sections")).toList().size(), 1);
    EXPECT_EQ(content.value(QStringLiteral("heading")).toString(),
              QStringLiteral("What's new in ") + latestReleaseNotes()->version);
}

}  // namespace
}  // namespace kavru::whats_new
