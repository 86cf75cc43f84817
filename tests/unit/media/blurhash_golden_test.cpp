// Blurhash against golden vectors of the published npm package (made by
// tools/vectors/blurhash_vectors.mjs).

#include "core/media/blurhash.h"

#include "base/bytes/encoding.h"
#include "base/json/json.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kavru::media {
namespace {

Json goldenVectors() {
    const QByteArray root = qgetenv("KAVRU_SOURCE_DIR");
    QFile file(QString::fromUtf8(root) + QStringLiteral("/tests/unit/media/golden/blurhash.json"));
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return parseJson(file.readAll().toStdString());
}

TEST(BlurHashGolden, MatchesThePublishedEncoderAndDecoder) {
    const Json vectors = goldenVectors();
    ASSERT_TRUE(vectors.is_array()) << "golden file missing (KAVRU_SOURCE_DIR)";
    ASSERT_GE(vectors.size(), 10u);
    for (const Json& v : vectors) {
        SCOPED_TRACE(v.at("name").get<std::string>());
        const QString hash = QString::fromStdString(v.at("hash").get<std::string>());
        if (v.contains("rgba")) {
            const auto rgba = fromBase64(v.at("rgba").get<std::string>());
            ASSERT_TRUE(rgba);
            const QString ours = encodeBlurHash(*rgba, v.at("width").get<int>(), v.at("height").get<int>());
            if (v.at("packageMaximumDiffers").get<bool>()) {
                // The package ignores negative values when it takes the
                // largest AC value; ours takes the largest absolute value,
                // so only the size flag and the mean colour agree.
                EXPECT_EQ(ours.left(1), hash.left(1));
                EXPECT_EQ(ours.mid(2, 4), hash.mid(2, 4));
                EXPECT_NE(ours.mid(1, 1), hash.mid(1, 1));
            } else {
                EXPECT_EQ(ours, hash);
            }
        }
        const auto expected = fromBase64(v.at("decoded").get<std::string>());
        const auto decoded = decodeBlurHash(hash);
        ASSERT_TRUE(decoded && expected);
        EXPECT_EQ(*decoded, *expected);
    }
}

}  // namespace
}  // namespace kavru::media
