// The settings split's selection: the known form of ids, the callback only
// on a change, and the list keys.

#include "features/settings/settings_selection.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kavru::settings {
namespace {

TEST(SettingsSelectionTest, KnownIdsCallbackAndKeys) {
    SettingsSelection selection;
    QSignalSpy selected(&selection, &SettingsSelection::selected);
    selection.setInitialId(QStringLiteral("missing"));
    selection.setIds({QStringLiteral("profile"), QStringLiteral("devices"), QStringLiteral("voice")});
    EXPECT_EQ(selection.selectedId(), QStringLiteral("profile"));  // unknown initial id: the first
    EXPECT_EQ(selected.count(), 0);

    selection.select(QStringLiteral("profile"));  // already selected: no callback
    EXPECT_EQ(selected.count(), 0);
    EXPECT_TRUE(selection.handleKey(Qt::Key_Up));  // at the first: no change
    EXPECT_EQ(selected.count(), 0);
    EXPECT_TRUE(selection.handleKey(Qt::Key_Down));
    EXPECT_EQ(selection.selectedId(), QStringLiteral("devices"));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_TRUE(selection.handleKey(Qt::Key_End));
    EXPECT_EQ(selection.selectedId(), QStringLiteral("voice"));
    EXPECT_TRUE(selection.handleKey(Qt::Key_Down));  // at the last: no change
    EXPECT_EQ(selected.count(), 2);
    EXPECT_TRUE(selection.handleKey(Qt::Key_Home));
    EXPECT_EQ(selection.selectedId(), QStringLiteral("profile"));
    EXPECT_FALSE(selection.handleKey(Qt::Key_Left));
    EXPECT_EQ(selected.count(), 3);

    // An unknown id selects the first category, with the callback.
    selection.select(QStringLiteral("devices"));
    selection.select(QStringLiteral("nowhere"));
    EXPECT_EQ(selection.selectedId(), QStringLiteral("profile"));
    EXPECT_EQ(selected.count(), 5);

    // Rebuilt without the selected category: the first, without callback.
    selection.select(QStringLiteral("voice"));
    const int before = selected.count();
    selection.setIds({QStringLiteral("devices"), QStringLiteral("profile")});
    EXPECT_EQ(selection.selectedId(), QStringLiteral("devices"));
    EXPECT_EQ(selected.count(), before);
}
}  // namespace
}  // namespace kavru::settings
