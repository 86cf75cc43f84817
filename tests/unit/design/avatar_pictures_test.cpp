// Avatar pictures are decoded on a worker thread at the size they are
// shown, once for every view of one picture at one size.

#include "base/async/completer.h"
#include "shared/design/avatar_pictures.h"
#include "shared/design/rounded_image.h"
#include "tests/support/loop_test.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace kavru {
namespace {

// A 512 × 512 picture as the service sends it.
QByteArray avatarPngOf(QRgb colour) {
    QImage img(512, 512, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return out;
}

class AvatarPicturesTest : public test::LoopTest {
protected:
    // Waits for a decode to land.
    QImage awaitAvatar(AvatarPictures& pictures, const QByteArray& bytes, QSize bounds, QObject* context) {
        Completer<QImage> decoded;
        pictures.request(bytes, bounds, context, [decoded](const QImage& image) mutable { decoded.complete(image); });
        return runTask(decoded.future());
    }
};

TEST_F(AvatarPicturesTest, ViewsOfOnePictureAtOneSizeShareOneDecode) {
    AvatarPictures pictures;
    QObject view;
    const QByteArray bytes = avatarPngOf(qRgb(200, 40, 40));
    std::vector<QImage> seen;
    // Two views ask while the decode runs; a third asks afterwards.
    pictures.request(bytes, QSize(80, 80), &view, [&seen](const QImage& image) { seen.push_back(image); });
    pictures.request(bytes, QSize(80, 80), &view, [&seen](const QImage& image) { seen.push_back(image); });
    EXPECT_TRUE(seen.empty()) << "decoded on a worker, not while the view asks";
    const QImage third = awaitAvatar(pictures, bytes, QSize(80, 80), &view);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].size(), QSize(80, 80));
    EXPECT_EQ(seen[0].cacheKey(), seen[1].cacheKey());
    EXPECT_EQ(third.cacheKey(), seen[0].cacheKey());
    const auto kept = pictures.find(bytes, QSize(80, 80));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->cacheKey(), seen[0].cacheKey());
    // Another size is a decode of its own; other bytes are not found.
    EXPECT_FALSE(pictures.find(bytes, QSize(40, 40)));
    EXPECT_FALSE(pictures.find(avatarPngOf(qRgb(0, 0, 0)), QSize(80, 80)));
}

TEST_F(AvatarPicturesTest, RefusedAndGoneAskersGetNothingKept) {
    AvatarPictures pictures;
    QObject view;
    EXPECT_TRUE(awaitAvatar(pictures, QByteArray("not a picture"), QSize(40, 40), &view).isNull());
    EXPECT_FALSE(pictures.find(QByteArray("not a picture"), QSize(40, 40)));

    bool called = false;
    auto gone = std::make_unique<QObject>();
    const QByteArray bytes = avatarPngOf(qRgb(10, 200, 10));
    pictures.request(bytes, QSize(30, 30), gone.get(), [&called](const QImage&) { called = true; });
    gone.reset();
    awaitAvatar(pictures, bytes, QSize(30, 30), &view);
    EXPECT_FALSE(called);
}

TEST_F(AvatarPicturesTest, TheLeastRecentlyUsedGoesPastTheBudget) {
    AvatarPictures pictures(2 * 40 * 40 * 4);
    QObject view;
    const QByteArray a = avatarPngOf(qRgb(1, 1, 1));
    const QByteArray b = avatarPngOf(qRgb(2, 2, 2));
    const QByteArray c = avatarPngOf(qRgb(3, 3, 3));
    awaitAvatar(pictures, a, QSize(40, 40), &view);
    awaitAvatar(pictures, b, QSize(40, 40), &view);
    EXPECT_TRUE(pictures.find(a, QSize(40, 40)));  // a is now the most recent
    awaitAvatar(pictures, c, QSize(40, 40), &view);
    EXPECT_TRUE(pictures.find(a, QSize(40, 40)));
    EXPECT_FALSE(pictures.find(b, QSize(40, 40)));
    EXPECT_TRUE(pictures.find(c, QSize(40, 40)));
}

// The avatar item decodes off the event loop, at its own size rather than
// the picture's.
TEST_F(AvatarPicturesTest, TheAvatarItemDecodesAtItsSizeOffTheLoop) {
    RoundedImage item;
    item.setSize(QSizeF(40, 40));
    item.setProperty("bytes", avatarPngOf(qRgb(40, 40, 200)));
    EXPECT_FALSE(item.property("valid").toBool()) << "nothing decoded while the view is set up";
    Completer<void> shown;
    QObject::connect(&item, &RoundedImage::decodedChanged, &item, [shown]() mutable { shown.complete(); });
    runTask(shown.future());
    EXPECT_TRUE(item.property("valid").toBool());
    EXPECT_EQ(item.property("decodedSize").toSize(), QSize(40, 40));
}

}  // namespace
}  // namespace kavru
