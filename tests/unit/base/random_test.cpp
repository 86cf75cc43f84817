/*
 * Checks the random sources and the UUIDs built from them. Seeded sources make results repeatable,
 * while the system source runs through the same range and format checks, where only properties and
 * not exact values can be compared.
 */
#include "base/random/random_source.h"
#include "base/random/uuid.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace kavru;

TEST(Random, SeededSourceIsDeterministicAndSeedsDiffer) {
    SeededRandom a(7), b(7), c(8);
    EXPECT_EQ(a.bytes(33), b.bytes(33));
    EXPECT_NE(a.bytes(32), c.bytes(32));
}

TEST(Random, UniformStaysBelowItsBoundAndUnitBelowOne) {
    SeededRandom random(1);
    // A bound of zero is allowed and yields zero, so the checks below treat it separately from the
    // usual rule that results stay under the bound.
    const uint32_t bounds[] = {0, 1, 2, 3, 10, 1000, 0x80000001u, UINT32_MAX};
    for (uint32_t bound : bounds) {
        for (int i = 0; i < 200; ++i) {
            const uint32_t r = random.uniform(bound);
            EXPECT_TRUE(bound == 0 ? r == 0 : r < bound) << bound;
            EXPECT_LT(RandomSource::system().uniform(bound), std::max(bound, 1u));
        }
    }
    for (int i = 0; i < 1000; ++i) {
        const double u = random.unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(Uuid, VersionFourHasItsVersionAndVariantBits) {
    SeededRandom random(3);
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        // Odd rounds use the seeded source and even rounds the system one. The cast gives both
        // branches the same base type, so the conditional yields a reference and copies nothing.
        const QString id = uuidV4(i % 2 ? static_cast<RandomSource&>(random) : RandomSource::system());
        ASSERT_TRUE(isUuid(id)) << id.toStdString();
        // Index 14 is the first digit of the third group (8 + 1 + 4 + 1) and holds the version;
        // index 19 starts the fourth group and holds the variant.
        EXPECT_EQ(id[14], QLatin1Char('4'));
        EXPECT_TRUE(QStringLiteral("89ab").contains(id[19])) << id.toStdString();
        EXPECT_EQ(id, id.toLower());
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100);
    // Two fresh sources are needed, since the first one has already advanced.
    SeededRandom again(3);
    SeededRandom same(3);
    EXPECT_EQ(uuidV4(again), uuidV4(same));
}

TEST(Uuid, RecognisesOnlyTheCanonicalForm) {
    // Only the shape is tested: upper case and the all-zero id pass, while braces or missing
    // dashes do not.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"123e4567-e89b-42d3-a456-426614174000", true},    {"123E4567-E89B-42D3-A456-426614174000", true},
        {"00000000-0000-0000-0000-000000000000", true},    {"123e4567e89b42d3a456426614174000", false},
        {"{123e4567-e89b-42d3-a456-426614174000}", false}, {"123e4567-e89b-42d3-a456-42661417400", false},
        {"123e4567-e89b-42d3-a456-4266141740000", false},  {"123e4567-e89b-42d3-a456_426614174000", false},
        {"g23e4567-e89b-42d3-a456-426614174000", false},   {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isUuid(QString::fromLatin1(c.text)), c.valid) << c.text;
    }
}
