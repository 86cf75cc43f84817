#include "core/text/user_labels.h"

#include <gtest/gtest.h>

using namespace kavru;

TEST(UserLabels, ResolveUserNameFallsBackInOrder) {
    struct Case {
        const char* what;
        QString displayName;
        QString userId;
        QString userName;
        const char* expected;
    };
    const Case cases[] = {
        {"display name wins", "  Ada  ", "0123456789abcdef", "ada", "Ada"},
        {"blank display name, user name", "   ", "0123456789abcdef", " ada ", "ada"},
        {"missing display name, user name", QString(), "0123456789abcdef", "ada", "ada"},
        {"spaces only and no user name", "   ", "0123456789abcdef", QString(), "user 01234567"},
        {"both blank", "", "0123456789abcdef", "\t ", "user 01234567"},
        {"short id shown whole", "", "ab1c2", "", "user ab1c2"},
        {"id of exactly 8", "", "abcdefgh", "", "user abcdefgh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(resolveUserName(c.displayName, c.userId, c.userName), QString::fromUtf8(c.expected));
    }
}

TEST(UserLabels, ShortLabelNeverSplitsASurrogatePair) {
    const QString id = QString::fromUtf8("1234567😀9");
    EXPECT_EQ(shortUserLabel(id), QString::fromUtf8("user 1234567😀"));
    EXPECT_EQ(shortUserLabel(QString()), "user ");
}
