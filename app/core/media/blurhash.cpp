/*
 * Turns RGBA pixels into a short base-83 text of cosine coefficients, and such a text back into a
 * small opaque picture. The encoder weighs linear-light pixels by horizontal cosines row by row,
 * weighs those row sums vertically, then writes the average colour as sRGB and the other
 * coefficients as steps of one shared scale. The decoder takes component counts and scale from the
 * text, so it also reads grids other than 4 × 3.
 */
#include "core/media/blurhash.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kavru::media {

namespace {

constexpr int kX = 4;
constexpr int kY = 3;
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$%*+,-.:;=?@[]^_{|}~";
static_assert(sizeof(kAlphabet) == 84);

// sRGB byte → linear light, one table for all 256 bytes.
const std::array<double, 256>& linearTable() {
    // Built on the first call, which C++ makes thread-safe.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double v = i / 255.0;
            t[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

// Cosine sums can leave the range 0 to 1, hence the first clamp. Adding 0.5 before the floor
// rounds to nearest: 0.5 gives 187.52, so 188.
int linearToSrgb(double v) {
    v = std::clamp(v, 0.0, 1.0);
    const double s = v <= 0.0031308 ? v * 12.92 * 255 + 0.5 : (1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255 + 0.5;
    return std::clamp(static_cast<int>(std::floor(s)), 0, 255);
}

// Raises the magnitude and restores the sign, since a negative base has no real square root and
// squaring would lose the sign: -0.25 to 0.5 gives -0.5.
double signPow(double v, double e) {
    return std::copysign(std::pow(std::abs(v), e), v);
}

// Highest digit first, with leading zeros: 100 in two digits is 1 and 17, written "1H". The value
// must be below 83 to the power of digits.
void appendBase83(QString& out, int64_t value, int digits) {
    for (int i = 1; i <= digits; ++i) {
        int64_t p = 1;
        for (int k = 0; k < digits - i; ++k) p *= 83;
        out.append(QLatin1Char(kAlphabet[(value / p) % 83]));
    }
}

std::optional<int64_t> readBase83(const QString& text, int from, int to) {
    int64_t value = 0;
    for (int i = from; i < to; ++i) {
        const char16_t c = text[i].unicode();
        // The range test comes before the narrowing cast, otherwise U+0141 could pass for "A".
        const char* hit =
            c < 128 && c != 0 ? std::char_traits<char>::find(kAlphabet, 83, static_cast<char>(c)) : nullptr;
        if (!hit) return std::nullopt;
        value = value * 83 + (hit - kAlphabet);
    }
    return value;
}

}  // namespace

QString encodeBlurHash(std::span<const uint8_t> rgba, int width, int height) {
    if (width < 1 || height < 1 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        throw BlurHashArgumentError();
    const auto& lin = linearTable();
    const double pi = std::numbers::pi;

    // Separable basis: cos(π i x / w) per column and cos(π j y / h) per row.
    std::vector<double> cx(static_cast<std::size_t>(kX) * width), cy(static_cast<std::size_t>(kY) * height);
    for (int i = 0; i < kX; ++i)
        for (int x = 0; x < width; ++x) cx[i * width + x] = std::cos(pi * i * x / width);
    for (int j = 0; j < kY; ++j)
        for (int y = 0; y < height; ++y) cy[j * height + y] = std::cos(pi * j * y / height);

    std::array<std::array<double, 3>, kX * kY> comp{};
    // Summing each row once lets the vertical pass work on rows instead of visiting every pixel
    // for all twelve components.
    std::vector<std::array<double, 3 * kX>> rowSums(height);
    for (int y = 0; y < height; ++y) {
        auto& rs = rowSums[y];
        rs.fill(0);
        const uint8_t* px = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, px += 4) {
            const double r = lin[px[0]], g = lin[px[1]], b = lin[px[2]];
            for (int i = 0; i < kX; ++i) {
                const double c = cx[i * width + x];
                rs[i * 3] += c * r;
                rs[i * 3 + 1] += c * g;
                rs[i * 3 + 2] += c * b;
            }
        }
    }
    for (int j = 0; j < kY; ++j)
        for (int i = 0; i < kX; ++i) {
            auto& out = comp[j * kX + i];
            for (int y = 0; y < height; ++y) {
                const double c = cy[j * height + y];
                out[0] += c * rowSums[y][i * 3];
                out[1] += c * rowSums[y][i * 3 + 1];
                out[2] += c * rowSums[y][i * 3 + 2];
            }
            // The first component becomes the plain average; the decoder adds up all components
            // without further weights.
            const double scale = (i == 0 && j == 0 ? 1.0 : 2.0) / (static_cast<double>(width) * height);
            for (double& v : out) v *= scale;
        }

    QString hash;
    hash.reserve(28);
    appendBase83(hash, (kX - 1) + (kY - 1) * 9, 1);
    double maximum = 0;
    for (std::size_t k = 1; k < comp.size(); ++k)
        for (double v : comp[k]) maximum = std::max(maximum, std::abs(v));
    // A peak of 0.25 gives 41 and a scale of 42 / 166. An all-black picture gives -1, clamped to
    // 0, so the scale divided by below is never zero.
    const int q = std::clamp(static_cast<int>(std::floor(maximum * 166 - 0.5)), 0, 82);
    const double acScale = (q + 1) / 166.0;
    appendBase83(hash, q, 1);
    const auto& dc = comp[0];
    appendBase83(hash, (int64_t{linearToSrgb(dc[0])} << 16) + (linearToSrgb(dc[1]) << 8) + linearToSrgb(dc[2]), 4);
    for (std::size_t k = 1; k < comp.size(); ++k) {
        // The square root leaves finer steps near zero: 0 becomes 9, a quarter of the scale 14,
        // the full scale 18 and its negative 0.
        int qc[3];
        for (int c = 0; c < 3; ++c)
            qc[c] = std::clamp(static_cast<int>(std::floor(signPow(comp[k][c] / acScale, 0.5) * 9 + 9.5)), 0, 18);
        // At most 18 × 361 + 18 × 19 + 18 = 6,858, which fits two digits (83² = 6,889).
        appendBase83(hash, qc[0] * 361 + qc[1] * 19 + qc[2], 2);
    }
    return hash;
}

std::optional<Bytes> decodeBlurHash(const QString& text) {
    if (text.size() < 6) return std::nullopt;
    const auto flag = readBase83(text, 0, 1);
    if (!flag) return std::nullopt;
    // The encoder's 4 × 3 grid is stored as 21: 21 % 9 + 1 = 4 and 21 / 9 + 1 = 3.
    const int nx = static_cast<int>(*flag % 9) + 1;
    const int ny = static_cast<int>(*flag / 9) + 1;
    // This exact match keeps all later reads inside the text, as the last pair ends at 4 + 2 × nx
    // × ny.
    if (text.size() != 4 + 2 * nx * ny) return std::nullopt;
    const auto qmax = readBase83(text, 1, 2);
    const auto dcValue = readBase83(text, 2, 6);
    if (!qmax || !dcValue) return std::nullopt;
    const double acScale = (*qmax + 1) / 166.0;
    const auto& lin = linearTable();

    std::vector<std::array<double, 3>> comp(static_cast<std::size_t>(nx) * ny);
    // Four digits can hold more than 24 bits; the masks keep each table index within 0 to 255.
    comp[0] = {lin[(*dcValue >> 16) & 255], lin[(*dcValue >> 8) & 255], lin[*dcValue & 255]};
    for (int k = 1; k < nx * ny; ++k) {
        const auto v = readBase83(text, 4 + 2 * k, 6 + 2 * k);
        if (!v) return std::nullopt;
        const int q[3] = {static_cast<int>(*v / 361), static_cast<int>((*v / 19) % 19), static_cast<int>(*v % 19)};
        // Undoes the encoder's square root: step 14 gives (5 / 9)², about 0.31 of the scale, and
        // step 9 gives zero.
        for (int c = 0; c < 3; ++c) comp[k][c] = signPow((q[c] - 9) / 9.0, 2) * acScale;
    }

    constexpr int side = kBlurHashDecodeSide;
    const double pi = std::numbers::pi;
    std::vector<double> cx(static_cast<std::size_t>(nx) * side), cy(static_cast<std::size_t>(ny) * side);
    for (int i = 0; i < nx; ++i)
        for (int x = 0; x < side; ++x) cx[i * side + x] = std::cos(pi * x * i / side);
    for (int j = 0; j < ny; ++j)
        for (int y = 0; y < side; ++y) cy[j * side + y] = std::cos(pi * y * j / side);

    Bytes out(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double r = 0, g = 0, b = 0;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    // Both cosines are 1 for the first component, so it colours the whole picture
                    // evenly and the others vary around it.
                    const double basis = cx[i * side + x] * cy[j * side + y];
                    const auto& c = comp[j * nx + i];
                    r += basis * c[0];
                    g += basis * c[1];
                    b += basis * c[2];
                }
            uint8_t* px = out.data() + (static_cast<std::size_t>(y) * side + x) * 4;
            px[0] = static_cast<uint8_t>(linearToSrgb(r));
            px[1] = static_cast<uint8_t>(linearToSrgb(g));
            px[2] = static_cast<uint8_t>(linearToSrgb(b));
            px[3] = 255;
        }
    return out;
}

}  // namespace kavru::media
