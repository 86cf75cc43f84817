#pragma once

// Pictures that JPEG compresses badly, and the plain JPEG Qt makes of a
// picture at one quality: the yardsticks of the thumbnail and avatar
// quality ladders.

#include "base/bytes/bytes.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kavru::media::test {

// Every 8 × 8 block holds all 64 cosine patterns at full strength with
// random signs (what survives the coarsest quantisation), and the colour
// flips between extremes every 2 × 2 pixels: at 512 × 512 even quality 35
// takes more than 131,072 bytes.
inline QImage hardToCompress(int side) {
    QRandomGenerator rng(42);
    std::vector<std::pair<double, double>> chroma(static_cast<std::size_t>((side + 1) / 2) * ((side + 1) / 2));
    for (auto& c : chroma) c = {(rng.generate() & 1) ? 127.0 : -127.0, (rng.generate() & 1) ? 127.0 : -127.0};
    // basis[y][u]: the weighted cosine of row (or column) y at frequency u.
    double basis[8][8];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u)
            basis[y][u] = (u ? 0.5 : 0.5 * std::numbers::sqrt2 / 2) * std::cos((2 * y + 1) * u * std::numbers::pi / 16);
    QImage img(side, side, QImage::Format_RGBA8888);
    const auto clamp = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
    for (int by = 0; by < side; by += 8) {
        for (int bx = 0; bx < side; bx += 8) {
            double sign[64];
            for (double& s : sign) s = (rng.generate() & 1) ? 400.0 : -400.0;
            for (int y = by; y < std::min(by + 8, side); ++y) {
                for (int x = bx; x < std::min(bx + 8, side); ++x) {
                    double v = 0;
                    for (int u = 0; u < 8; ++u)
                        for (int w = 0; w < 8; ++w) v += sign[u * 8 + w] * basis[y - by][u] * basis[x - bx][w];
                    const double luma = 128 + v;
                    const auto [cb, cr] = chroma[static_cast<std::size_t>(y / 2) * ((side + 1) / 2) + x / 2];
                    img.setPixel(x, y,
                                 qRgba(clamp(luma + 1.402 * cr), clamp(luma - 0.344136 * cb - 0.714136 * cr),
                                       clamp(luma + 1.772 * cb), 255));
                }
            }
        }
    }
    return img;
}

// Random colour noise, one pixel at a time.
inline QImage colourNoise(int side, quint32 seed = 7) {
    QRandomGenerator rng(seed);
    QImage img(side, side, QImage::Format_RGBA8888);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < side; ++x) line[x] = rng.generate() | 0xff000000u;
    }
    return img;
}

// Pixels that are each black or a full primary mix, at random.
inline QImage binaryNoise(int side, quint32 seed = 9) {
    QRandomGenerator rng(seed);
    QImage img(side, side, QImage::Format_RGBA8888);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const quint32 r = rng.generate();
            img.setPixel(x, y, qRgba((r & 1) ? 255 : 0, (r & 2) ? 255 : 0, (r & 4) ? 255 : 0, 255));
        }
    return img;
}

inline Bytes rgbaBytesOf(const QImage& img) {
    const QImage i = img.convertToFormat(QImage::Format_RGBA8888);
    Bytes out;
    for (int y = 0; y < i.height(); ++y) {
        const auto* line = i.constScanLine(y);
        out.insert(out.end(), line, line + static_cast<std::size_t>(i.width()) * 4);
    }
    return out;
}

inline QByteArray plainJpeg(const QImage& img, int quality) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.convertToFormat(QImage::Format_RGB888).save(&b, "JPEG", quality);
    return out;
}

}  // namespace kavru::media::test
