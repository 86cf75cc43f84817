// Pure rules of the media layer: file names and kinds, sizes, failure
// sentences, storage keys and owner folders, blurhash, thumbnail sizes and
// JPEG ladders, part slicing and the channel wire form.

#include "core/media/attachment_download.h"
#include "core/media/attachment_uploads.h"
#include "core/media/blurhash.h"
#include "core/media/file_kinds.h"
#include "core/media/images.h"
#include "core/media/media_owner.h"
#include "core/media/transfer_failure.h"
#include "tests/unit/media/test_pictures.h"

#include "l10n/app_localizations.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace kavru::media {
namespace {

const AppLocalizations& en() {
    return lookupAppLocalizations(QStringLiteral("en"));
}
const AppLocalizations& tr() {
    return lookupAppLocalizations(QStringLiteral("tr"));
}

// The extension is what follows the last dot of the last path segment, in lower case, and it alone
// picks the MIME type and the kind. So archive.tar.gz counts as gz, and the dot in dir.d/file
// belongs to the folder and gives no extension. A backslash separates segments too, a leading dot
// counts like any other, and an unknown or empty extension falls back to application/octet-stream
// and the file kind.
TEST(FileKinds, ExtensionsMimeTypesAndKinds) {
    struct Row {
        const char* name;
        const char* ext;
        const char* mime;
        chat::v1::AttachmentKind kind;
    };
    const Row rows[] = {
        {"docs/2024/Report.PDF", "pdf", "application/pdf", chat::v1::ATTACHMENT_KIND_FILE},
        {"archive.tar.gz", "gz", "application/gzip", chat::v1::ATTACHMENT_KIND_FILE},
        {"README", "", "application/octet-stream", chat::v1::ATTACHMENT_KIND_FILE},
        {"trailing.", "", "application/octet-stream", chat::v1::ATTACHMENT_KIND_FILE},
        {".bashrc", "bashrc", "application/octet-stream", chat::v1::ATTACHMENT_KIND_FILE},
        {"dir.d/file", "", "application/octet-stream", chat::v1::ATTACHMENT_KIND_FILE},
        {"C:\\x\\song.mp3", "mp3", "audio/mpeg", chat::v1::ATTACHMENT_KIND_FILE},
        {"logo.svg", "svg", "image/svg+xml", chat::v1::ATTACHMENT_KIND_IMAGE},
        {"CLIP.MOV", "mov", "video/quicktime", chat::v1::ATTACHMENT_KIND_VIDEO},
        {"photo.jpeg", "jpeg", "image/jpeg", chat::v1::ATTACHMENT_KIND_IMAGE},
        {"x.docx", "docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
         chat::v1::ATTACHMENT_KIND_FILE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(lastExtension(QString::fromUtf8(r.name)), QString::fromUtf8(r.ext));
        EXPECT_EQ(mimeForFilename(QString::fromUtf8(r.name)), QString::fromUtf8(r.mime));
        EXPECT_EQ(kindForFilename(QString::fromUtf8(r.name)), r.kind);
    }
}

TEST(FileKinds, ByteSizesAndOverCapTexts) {
    // Units step by 1024 and plain bytes carry no decimal. 26,214,400 / 1,048,576 gives 25.0 MB.
    // The last row is 2^51 bytes, or 2^21 GB, and shows that GB is the largest unit; its LL keeps
    // the shift in 64 bits.
    const std::pair<int64_t, const char*> sizes[] = {{0, "0 B"},
                                                     {1023, "1023 B"},
                                                     {1024, "1.0 KB"},
                                                     {1048576, "1.0 MB"},
                                                     {26214400, "25.0 MB"},
                                                     {1610612736, "1.5 GB"},
                                                     {2048LL << 40, "2097152.0 GB"}};
    for (const auto& [n, text] : sizes) EXPECT_EQ(formatByteSize(n), QString::fromUtf8(text)) << n;

    // The cap is inclusive: an image of exactly 26,214,400 bytes gives no message and one byte
    // more does. The sentence quotes the cap, not the size of the file.
    EXPECT_FALSE(overCapMessage(en(), chat::v1::ATTACHMENT_KIND_IMAGE, 26214400, "a.png"));
    EXPECT_EQ(overCapMessage(en(), chat::v1::ATTACHMENT_KIND_IMAGE, 26214401, "a.png"),
              QStringLiteral("a.png is larger than the 25.0 MB limit."));
    EXPECT_EQ(overCapMessage(tr(), chat::v1::ATTACHMENT_KIND_VIDEO, 104857601, "v.mp4"),
              QStringLiteral("v.mp4, 100.0 MB sınırından büyük."));
    // A plain file may be exactly 104,857,600 bytes, the same size that the video above exceeds by
    // one.
    EXPECT_FALSE(overCapMessage(en(), chat::v1::ATTACHMENT_KIND_FILE, 104857600, "f.zip"));
}

TEST(FileKinds, SafeNames) {
    // Only the last path segment is kept, whichever slash is used. Windows device names get an
    // underscore in front, with or without an extension and in either case, since Windows will not
    // take them as file names. Trailing dots and spaces go, as do control characters, reserved
    // punctuation and invisible direction marks, which could make an .exe read like a .jpg. A name
    // with nothing left becomes "file".
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("C:\\Users\\x\\con.txt"), QStringLiteral("_con.txt")},
        {QStringLiteral("LPT9"), QStringLiteral("_LPT9")},
        {QStringLiteral("notes. . ."), QStringLiteral("notes")},
        {QStringLiteral("   "), QStringLiteral("file")},
        {QStringLiteral(""), QStringLiteral("file")},
        {QStringLiteral("evil\u202Egpj.exe"), QStringLiteral("evilgpj.exe")},
        {QStringLiteral("a<b>c:d\"e|f?g*h\x01.txt"), QStringLiteral("abcdefgh.txt")},
        {QStringLiteral("line\u2028break\u2066.md"), QStringLiteral("linebreak.md")},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(sanitizeFilename(in), out) << in.toStdString();

    // 200 characters in all. The cut to 120 is taken out of the stem, leaving 115 x's and the five
    // characters of .jpeg.
    const QString longName = QString(195, u'x') + QStringLiteral(".jpeg");
    const QString safe = sanitizeFilename(longName);
    EXPECT_EQ(safe.size(), 120);
    EXPECT_TRUE(safe.endsWith(QLatin1String(".jpeg")));
    // Here the extension alone is longer than the limit, so there is no stem to shorten and the
    // name is simply cut at 120.
    const QString longExt = QStringLiteral("a.") + QString(150, u'y');
    EXPECT_EQ(sanitizeFilename(longExt), longExt.left(120));
}

// The last extension decides, so Invoice.pdf.app is an app and not a PDF, and case does not
// matter. A null second column means the name is not runnable. The trailing slash in folder/x.sh/
// leaves an empty last segment, hence no type.
TEST(FileKinds, RunnableTypes) {
    const std::pair<const char*, const char*> rows[] = {
        {"Invoice.pdf.app", "app"},   {"RUN.COMMAND", "command"},
        {"setup.desktop", "desktop"}, {"tool.AppImage", "appimage"},
        {"script.py", "py"},          {"game.exe", "exe"},
        {"pkg.deb", "deb"},           {"photo.jpg", nullptr},
        {"notes.txt", nullptr},       {"folder/x.sh", "sh"},
        {"folder/x.sh/", nullptr},
    };
    for (const auto& [name, ext] : rows) {
        const auto got = runnableTypeOf(QString::fromUtf8(name));
        if (ext)
            EXPECT_EQ(got, QString::fromUtf8(ext)) << name;
        else
            EXPECT_FALSE(got) << name;
    }
    EXPECT_TRUE(isRunnableMimeType(QStringLiteral("application/x-desktop")));
    EXPECT_TRUE(isRunnableMimeType(QStringLiteral("application/x-shellscript")));
    EXPECT_FALSE(isRunnableMimeType(QStringLiteral("image/png")));
}

// Each problem maps to one kind and one sentence per language. Kinds are coarser than sentences:
// unopenable and photoUnopenable are both unreadable yet read differently, so code that must tell
// them apart cannot go by the kind.
TEST(TransferFailure, SentencesKindsAndEquality) {
    struct Row {
        AttachmentProblem p;
        AttachmentFailureKind kind;
        const char* en;
        const char* tr;
    };
    const Row rows[] = {
        {AttachmentProblem::unreadableImage, AttachmentFailureKind::failed, "That image could not be read.",
         "Bu görsel okunamadı."},
        {AttachmentProblem::unavailable, AttachmentFailureKind::unavailable, "This file is no longer available.",
         "Bu dosya artık mevcut değil."},
        {AttachmentProblem::unopenable, AttachmentFailureKind::unreadable, "This file could not be opened.",
         "Bu dosya açılamadı."},
        {AttachmentProblem::photoUnopenable, AttachmentFailureKind::unreadable, "This photo could not be opened.",
         "Bu fotoğraf açılamadı."},
        {AttachmentProblem::stagingFull, AttachmentFailureKind::failed,
         "There is too much media already waiting to be sent.", "Gönderilmeyi bekleyen çok fazla medya var."},
        {AttachmentProblem::lowDisk, AttachmentFailureKind::failed,
         "There is not enough free space on this device to send that file.",
         "Bu cihazda o dosyayı göndermek için yeterli boş alan yok."},
        {AttachmentProblem::uploadExpired, AttachmentFailureKind::failed, "Your upload expired. Send it again.",
         "Yüklemenin süresi doldu. Tekrar gönder."},
        {AttachmentProblem::uploadGone, AttachmentFailureKind::failed, "That file is no longer waiting to be sent.",
         "Bu dosya artık gönderilmeyi beklemiyor."},
        {AttachmentProblem::uploadFailed, AttachmentFailureKind::failed, "The upload could not start.",
         "Yükleme başlatılamadı."},
    };
    for (const auto& r : rows) {
        const auto f = AttachmentTransferFailure::of(r.p);
        EXPECT_EQ(f.kind(), r.kind);
        EXPECT_EQ(f.messageIn(en()), QString::fromUtf8(r.en));
        EXPECT_EQ(f.messageIn(tr()), QString::fromUtf8(r.tr));
    }
    // tooLarge carries the file name and the cap, and both go into the sentence: 26,214,400 is
    // shown as 25.0 MB.
    const auto big = AttachmentTransferFailure::tooLarge(QStringLiteral("cat.png"), 26214400);
    EXPECT_EQ(big.messageIn(en()), QStringLiteral("cat.png is larger than the 25.0 MB limit."));
    EXPECT_EQ(big, AttachmentTransferFailure::tooLarge(QStringLiteral("cat.png"), 26214400));
    // The cap is part of equality, so the same name with another cap is another failure.
    EXPECT_FALSE(big == AttachmentTransferFailure::tooLarge(QStringLiteral("cat.png"), 1));
    // Equal failures must hash alike, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(big), qHash(AttachmentTransferFailure::tooLarge(QStringLiteral("cat.png"), 26214400)));
    // what() gives the name of the problem without the user's file name.
    EXPECT_STREQ(big.what(), "AttachmentTransferFailure: tooLarge");
}

TEST(StorageKeys, ParseAndOwnerFolders) {
    EXPECT_TRUE(parseStorageKey(QStringLiteral("dm/0f8fad5b-d9cb-469f-a165-70867728950e")));
    EXPECT_TRUE(parseStorageKey(QStringLiteral("com/0f8fad5b-d9cb-469f-a165-70867728950e")));
    // A key is dm or com, one slash and a lower-case UUID, with nothing before or after. The rows
    // break this one way at a time: upper case, an extra segment, an unknown prefix, a parent
    // folder, no prefix and a trailing slash.
    for (const char* bad : {"dm/0F8FAD5B-D9CB-469F-A165-70867728950E", "dm/x/0f8fad5b-d9cb-469f-a165-70867728950e",
                            "ch/0f8fad5b-d9cb-469f-a165-70867728950e", "dm/../etc",
                            "0f8fad5b-d9cb-469f-a165-70867728950e", "dm/0f8fad5b-d9cb-469f-a165-70867728950e/"})
        EXPECT_FALSE(parseStorageKey(QString::fromUtf8(bad))) << bad;

    // The expected folder names are written out so that a change in how they are derived fails
    // here; files stored under the old name would no longer be found under a new one.
    EXPECT_EQ(ownerFolderOf({QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")}),
              QStringLiteral("48d7731789cddd6935e7227d3779ae25"));
    // Under com the third field does not count: this owner ends in "any" and the one with "m9"
    // below gets the same folder.
    EXPECT_EQ(ownerFolderOf({QStringLiteral("com"), QStringLiteral("42"), QStringLiteral("any")}),
              QStringLiteral("fce95b589a8630c00187c3384920979d"));
    // Length prefixes keep "a"+"bc" and "ab"+"c" apart.
    EXPECT_NE(ownerFolderOf({QStringLiteral("dm"), QStringLiteral("a"), QStringLiteral("bc")}),
              ownerFolderOf({QStringLiteral("dm"), QStringLiteral("ab"), QStringLiteral("c")}));

    const QString key = QStringLiteral("com/0f8fad5b-d9cb-469f-a165-70867728950e");
    // The key starts with com and the owner with dm, so no place is given and a blob cannot land
    // under an owner of the other sort.
    EXPECT_FALSE(placeOf(key, {QStringLiteral("dm"), QStringLiteral("c1"), QStringLiteral("m1")}));
    EXPECT_EQ(placeOf(key, {QStringLiteral("com"), QStringLiteral("42"), QStringLiteral("m9")}),
              QStringLiteral("com/fce95b589a8630c00187c3384920979d/0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_EQ(MediaOwner({QStringLiteral("dm"), QStringLiteral("c"), QStringLiteral("m")}).toString(),
              QStringLiteral("MediaOwner(dm, c, m)"));
}

TEST(BlurHash, EncodesTwentyEightCharactersAndDecodesTwentyFourSquare) {
    // The sizes run from a single pixel to a full small picture, since the length of the hash must
    // not depend on the dimensions.
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{64, 48}}) {
        Bytes rgba(static_cast<std::size_t>(w) * h * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 % 251);
        const QString hash = encodeBlurHash(rgba, w, h);
        // The length follows from 4 × 3 components: 4 + 2 × 4 × 3 = 28. The first character holds
        // (4 - 1) + (3 - 1) × 9 = 21.
        ASSERT_EQ(hash.size(), 28);
        EXPECT_EQ(hash[0], u'L');  // 21 in base 83
        const auto decoded = decodeBlurHash(hash);
        ASSERT_TRUE(decoded);
        // 24 × 24 pixels of four bytes make 2304.
        ASSERT_EQ(decoded->size(), 2304u);
        // Starts at the first alpha byte and steps a pixel at a time: the decoded picture is
        // opaque although the input's alpha bytes varied.
        for (std::size_t i = 3; i < decoded->size(); i += 4) ASSERT_EQ((*decoded)[i], 255);
    }
    // A 4 × 4 picture needs 64 bytes and this has 63, so the encoder must throw rather than read
    // past the end.
    Bytes shortBuffer(4 * 4 * 4 - 1);
    EXPECT_THROW(encodeBlurHash(shortBuffer, 4, 4), BlurHashArgumentError);
    EXPECT_THROW(encodeBlurHash({}, 0, 0), BlurHashArgumentError);
}

TEST(BlurHash, RefusesUnreadableTexts) {
    const QString good = QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
    // The intact text has to decode first, so that the refusals below come from the damage done to
    // it.
    ASSERT_TRUE(decodeBlurHash(good));
    // One character short of the 28 that its first character calls for.
    EXPECT_FALSE(decodeBlurHash(good.left(27)));
    // Still 28 characters, but the last is outside ASCII; the next text has a quotation mark,
    // which the base 83 alphabet lacks.
    EXPECT_FALSE(decodeBlurHash(QStringLiteral("LEHV6nWB2yk8pyo0adR*.7kCMdn\u00e9")));
    EXPECT_FALSE(decodeBlurHash(QStringLiteral("LEH\"6nWB2yk8pyo0adR*.7kCMdnj")));
    EXPECT_FALSE(decodeBlurHash(QStringLiteral("00")));
    // A 1 × 1 hash is one flat colour.
    const auto flat = decodeBlurHash(QStringLiteral("00TI:j"));
    ASSERT_TRUE(flat);
    // Compares each byte with the same channel of the first pixel, hence the start at 4.
    for (std::size_t i = 4; i < flat->size(); ++i) ASSERT_EQ((*flat)[i], (*flat)[i % 4]);
}

TEST(Images, ThumbnailSizesDownsamplingAndBounds) {
    // The longer side is brought down to 512 and the other follows: 3000 × 512 / 4000 = 384. A
    // picture already within 512 keeps its size. For 10000 × 10 the short side works out at 0.512
    // and still gives 1, since an image with a side of 0 could not be encoded.
    EXPECT_EQ(thumbnailTargetSize(4000, 3000), QSize(512, 384));
    EXPECT_EQ(thumbnailTargetSize(512, 100), QSize(512, 100));
    EXPECT_EQ(thumbnailTargetSize(10000, 10), QSize(512, 1));
    EXPECT_EQ(thumbnailTargetSize(1023, 1), QSize(512, 1));

    // Besides returning the size, checks that the pixel buffer matches it, since the hash encoder
    // throws on a buffer that is too short.
    const auto sizeAfter = [](int w, int h) {
        ImageRaster r{Bytes(static_cast<std::size_t>(w) * h * 4), w, h};
        const auto d = downsampleForBlurHash(r);
        EXPECT_EQ(d.rgba.size(), static_cast<std::size_t>(d.width) * d.height * 4);
        return QSize(d.width, d.height);
    };
    EXPECT_EQ(sizeAfter(4000, 3000), QSize(64, 48));
    EXPECT_EQ(sizeAfter(50, 10), QSize(50, 10));
    // 20 × 64 / 10000 is 0.128, which would round to 0; the side is kept at one pixel.
    EXPECT_EQ(sizeAfter(10000, 20), QSize(64, 1));

    // The box is multiplied by the pixel ratio: 300 × 200 at 2 gives 600 × 400.
    EXPECT_EQ(boundsForBox(300, 200, 2), QSize(600, 400));
    // Layout sizes may be infinite or NaN. Both end at the upper bound of 4096, as does 5000, and
    // 0.1 is lifted to 1, so the decoder gets a usable size.
    EXPECT_EQ(boundsForBox(std::numeric_limits<double>::infinity(), 0.1, 1), QSize(4096, 1));
    EXPECT_EQ(boundsForBox(5000, std::nan(""), 1), QSize(4096, 4096));
    // The tighter side sets the scale: 400 / 3000 is less than 600 / 4000, so the width becomes
    // 533. The next line shows that a small picture is not enlarged to fill its box.
    EXPECT_EQ(boundedDecodeSize({4000, 3000}, {600, 400}), QSize(533, 400));
    EXPECT_EQ(boundedDecodeSize({100, 50}, {600, 400}), QSize(100, 50));
}

// Random pixels hardly compress, which pushes a JPEG to the lower qualities. The fixed seed draws
// the same picture in each run, so the sizes measured below stay put.
QImage noise(int w, int h) {
    QImage img(w, h, QImage::Format_RGBA8888);
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        // The top byte is the alpha channel on little-endian machines, so the mask makes every
        // pixel opaque.
        for (int x = 0; x < w; ++x) line[x] = rng.generate() | 0xff000000u;
    }
    return img;
}

Bytes rgbaOf(const QImage& img) {
    const QImage i = img.convertToFormat(QImage::Format_RGBA8888);
    Bytes out;
    // Copies row by row and only width × 4 bytes of each, because a QImage row may be followed by
    // padding that the encoders do not expect.
    for (int y = 0; y < i.height(); ++y) out.insert(out.end(), i.constScanLine(y), i.constScanLine(y) + i.width() * 4);
    return out;
}

// A thumbnail whose quality-35 JPEG is still over 131,072 bytes is not made.
TEST(Images, NoThumbnailWhenEvenTheLastRungIsTooLarge) {
    const QImage hard = test::hardToCompress(512);
    // Guards the premise: if the plain JPEG at 35 did fit, the missing thumbnail below would prove
    // nothing about the limit.
    ASSERT_GT(test::plainJpeg(hard, 35).size(), kThumbnailLimitBytes) << "the picture is as hard as meant";
    EXPECT_FALSE(encodeThumbnailJpeg(512, test::rgbaBytesOf(hard), 512));
}

TEST(Images, ThumbnailJpegLadder) {
    // A smooth picture fits the first rung.
    QImage smooth(600, 300, QImage::Format_RGBA8888);
    smooth.fill(QColor(30, 120, 200));
    // The height comes first and the width last, on either side of the pixels; swapping them would
    // scramble the rows without changing the buffer length.
    const auto small = encodeThumbnailJpeg(300, rgbaOf(smooth), 600);
    ASSERT_TRUE(small);
    EXPECT_LE(small->size(), 40960u);
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(small->data(), static_cast<int>(small->size()), "JPEG"));
    // 600 × 300 is scaled to 512 wide, which makes the height 300 × 512 / 600 = 256.
    EXPECT_EQ(decoded.size(), QSize(512, 256));

    // Each rung is the plain JPEG of that quality: noise at 150 × 150 fits
    // at 80, noise at 512 × 512 only goes in at 35, above 40,960 bytes.
    const auto jpegAt = [](const QImage& img, int quality) {
        QByteArray out;
        QBuffer b(&out);
        b.open(QIODevice::WriteOnly);
        // Alpha is dropped before saving. The tests compare whole files byte for byte, so pixel
        // format and quality must both match the encoder's.
        img.convertToFormat(QImage::Format_RGB888).save(&b, "JPEG", quality);
        return Bytes(out.begin(), out.end());
    };
    const QImage light = noise(150, 150);
    // 150 × 150 is under 512, so nothing is resized and the bytes can be compared directly. An
    // empty result would fail as well.
    EXPECT_EQ(encodeThumbnailJpeg(150, rgbaOf(light), 150), jpegAt(light, 80));
    const QImage heavy = noise(512, 512);
    const auto middle = encodeThumbnailJpeg(512, rgbaOf(heavy), 512);
    ASSERT_TRUE(middle);
    // Over 40,960 bytes and still accepted: the rung at 35 is measured against the wider limit of
    // 131,072.
    EXPECT_GT(middle->size(), 40960u);
    EXPECT_LE(middle->size(), 131072u);
    EXPECT_EQ(*middle, jpegAt(heavy, 35));

    // 399 bytes where 10 × 10 pixels need 400. Bad input here yields an empty result, whereas
    // encodeBlurHash throws.
    EXPECT_FALSE(encodeThumbnailJpeg(10, Bytes(10 * 10 * 4 - 1), 10));
    EXPECT_FALSE(encodeThumbnailJpeg(0, Bytes(), 10));
}

TEST(Images, DecodesWithOrientationAndRefusesHugeHeaders) {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    const Bytes bytes(png.begin(), png.end());
    const auto raster = rasterizeImage(bytes);
    ASSERT_TRUE(raster);
    EXPECT_EQ(raster->width, 40);
    EXPECT_EQ(raster->height, 20);
    // The first byte is the red channel, so a red picture also confirms the RGBA order.
    EXPECT_EQ(raster->rgba[0], 255);
    EXPECT_FALSE(rasterizeImage(bytesOf("not a picture")));

    // A PNG header announcing 20000 × 20000 (400 megapixels) is refused undecoded.
    QByteArray huge = png;
    // 20000 is 0x4e20, written with the high byte first as PNG stores its numbers.
    const uchar side[4] = {0x00, 0x00, 0x4e, 0x20};
    // Eight bytes of signature, four of length and four of chunk type put the width at offset 16
    // and the height at 20.
    huge.replace(16, 4, reinterpret_cast<const char*>(side), 4);
    huge.replace(20, 4, reinterpret_cast<const char*>(side), 4);
    const Bytes hugeBytes(huge.begin(), huge.end());
    EXPECT_FALSE(rasterizeImage(hugeBytes));
    // The thumbnail path must refuse the same bytes; at four bytes a pixel the announced picture
    // would take 1.6 GB.
    EXPECT_FALSE(thumbnailOfImage(hugeBytes));
}

TEST(Uploads, PartsSlicingJsonAndWire) {
    // 10,485,761 is two parts of 5,242,880 and one byte, so a third part is needed for that byte.
    EXPECT_EQ(partCountOf(10485761, 5242880), 3);
    // Part numbers start at 1, and a range runs from its first byte up to but not including its
    // end. The last one stops at the file size instead of a full part.
    EXPECT_EQ(partRange(3, 10485761, 5242880), std::make_pair(int64_t{10485760}, int64_t{10485761}));
    EXPECT_EQ(partRange(1, 10485761, 5242880), std::make_pair(int64_t{0}, int64_t{5242880}));

    // Part 2 is left out on purpose: numbers must come back as stored and not be counted anew from
    // their position. The etags keep their own quotation marks, which JSON escapes.
    const std::vector<UploadedPart> parts{{1, QStringLiteral("\"a\"")}, {3, QStringLiteral("\"c\"")}};
    const QString json = writePartsJson(parts);
    EXPECT_EQ(json, QStringLiteral(R"([{"n":1,"etag":"\"a\""},{"n":3,"etag":"\"c\""}])"));
    const auto back = readPartsJson(json);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].partNumber, 3);
    EXPECT_EQ(back[1].etag, QStringLiteral("\"c\""));
    // JSON of the wrong shape and text that is no JSON both read as no parts, without an
    // exception.
    EXPECT_TRUE(readPartsJson(QStringLiteral("{}")).empty());
    EXPECT_TRUE(readPartsJson(QStringLiteral("not json")).empty());

    StagedAttachment staged;
    staged.attachmentId = QStringLiteral("att-1");
    staged.attachment.set_kind(chat::v1::ATTACHMENT_KIND_IMAGE);
    staged.attachment.set_storagekey("com/k");
    staged.attachment.set_key(std::string(32, '\x01'));
    staged.attachment.set_filename("a.png");
    staged.attachment.set_size(10);
    staged.attachment.set_width(4);
    // A duration is set on an image, yet the expected wire text has none.
    staged.attachment.set_duration(99);
    staged.parts = parts;
    const Json wire = channelAttachmentWire(staged);
    // Comparing the dumped text checks the order of the fields as well as their values. The height
    // was not set and is absent, the key's bytes travel as base64, and each part uses part_number
    // where the stored form above uses n.
    EXPECT_EQ(
        wire.dump(),
        R"({"attachment_id":"att-1","kind":"image","storage_key":"com/k","key":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
        R"("filename":"a.png","size":10,"width":4,"parts":[{"part_number":1,"etag":"\"a\""},)"
        R"({"part_number":3,"etag":"\"c\""}]})");
    // With no parts the field is left out altogether, not sent as an empty list.
    staged.parts.clear();
    staged.attachment.set_thumbstoragekey("com/t");
    staged.attachment.set_thumbkey(std::string(32, '\x02'));
    staged.attachment.set_blurhash("LEHV6nWB2yk8pyo0adR*.7kCMdnj");
    const Json withThumb = channelAttachmentWire(staged);
    EXPECT_FALSE(withThumb.contains("parts"));
    std::vector<std::string> keys;
    // Collects the names in the order the object yields them. They are not alphabetical, so the
    // JSON type has to keep insertion order; each thumbnail field follows its counterpart.
    for (auto it = withThumb.begin(); it != withThumb.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"attachment_id", "kind", "storage_key", "thumb_storage_key", "key",
                                              "thumb_key", "filename", "size", "width", "blurhash"}));
}

TEST(Downloads, WindowAndBlobLength) {
    chat::v1::Attachment a;
    // Without an expiry the window stays open however late it is, and there is no closing time to
    // show.
    EXPECT_FALSE(isPastWindow(a, 1'900'000'000'000));
    EXPECT_FALSE(windowCloses(a));
    a.set_expiresat(1'700'000'000);
    // The expiry is in seconds and the clock in milliseconds. The exact moment already counts as
    // past, and one millisecond earlier does not.
    EXPECT_TRUE(isPastWindow(a, 1'700'000'000'000));
    EXPECT_FALSE(isPastWindow(a, 1'699'999'999'999));
    EXPECT_EQ(windowCloses(a)->toSecsSinceEpoch(), 1'700'000'000);

    EXPECT_TRUE(constantTimeEquals(bytesOf("abc"), bytesOf("abc")));
    EXPECT_FALSE(constantTimeEquals(bytesOf("abc"), bytesOf("abd")));
    // Buffers of different lengths are unequal even when one begins with the other, and an empty
    // one does not match a longer one.
    EXPECT_FALSE(constantTimeEquals(bytesOf("abc"), bytesOf("ab")));
    EXPECT_FALSE(constantTimeEquals(bytesOf(""), bytesOf("a")));

    // An empty file still seals to 1 + 541 + 16 = 558 bytes, so the sealed length cannot stand in
    // for the plain size.
    EXPECT_EQ(sealedBlobLength(0), 1 + 541 + 16);
    EXPECT_GT(sealedBlobLength(5'000'000), 5'000'000);
}

}  // namespace
}  // namespace kavru::media
