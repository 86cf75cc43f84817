/*
 * Checks that a path builder percent-encodes ids so each stays one segment, refuses ids that
 * cannot stay one, and encodes query values.
 */
#include "base/net/path_builder.h"

#include <gtest/gtest.h>

using namespace kavru;

TEST(PathBuilder, EncodesEveryIdAsOneSegment) {
    // "../admin" is accepted because its slash becomes %2F, leaving no parent step. "é" becomes
    // two escapes, one for each UTF-8 byte.
    const struct {
        const char* id;
        const char* path;
    } cases[] = {
        {"u1", "/v1/users/u1/devices"},
        {"a/b", "/v1/users/a%2Fb/devices"},
        {"../admin", "/v1/users/..%2Fadmin/devices"},
        {"x?y=1", "/v1/users/x%3Fy%3D1/devices"},
        {"50%", "/v1/users/50%25/devices"},
        {"two words", "/v1/users/two%20words/devices"},
        {"a#b&c", "/v1/users/a%23b%26c/devices"},
        {"é", "/v1/users/%C3%A9/devices"},
        {"a.b-c_d~e", "/v1/users/a.b-c_d~e/devices"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathBuilder("/v1").seg("users").id(QString::fromUtf8(c.id)).seg("devices").build(),
                  QString::fromUtf8(c.path))
            << c.id;
    }
}

TEST(PathBuilder, RefusesIdsThatWouldChangeTheAddress) {
    EXPECT_THROW(PathBuilder("/v1").seg("users").id(QString()), EmptyIdError);
    EXPECT_THROW(PathBuilder("/v1").seg("users").id(QStringLiteral("")), EmptyIdError);
    // Dots are not percent-encoded, so a bare ".." or "." would survive and be resolved as a path
    // step; hence it throws.
    EXPECT_THROW(PathBuilder("/v1").seg("users").id(QStringLiteral("..")), InvalidIdError);
    EXPECT_THROW(PathBuilder("/v1").seg("users").id(QStringLiteral(".")), InvalidIdError);
}

TEST(PathBuilder, AddsEncodedQueryMembersAndIntegerIds) {
    // The base's trailing slash is not doubled. The first query member follows "?", the next "&".
    EXPECT_EQ(
        PathBuilder("https://h/v1/").seg("devices").id(int64_t{42}).query("q", "a b&c=d").query("after", "7").build(),
        QStringLiteral("https://h/v1/devices/42?q=a%20b%26c%3Dd&after=7"));
}
