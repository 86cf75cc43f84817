/*
 * Writes random UUIDs and checks UUID text, both in the 36-character form with four dashes.
 */
#include "base/random/uuid.h"

#include "base/random/random_source.h"

#include <array>

namespace kavru {

QString uuidV4(RandomSource& random) {
    std::array<uint8_t, 16> b{};
    random.fill(b);
    // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: 0xff
    // becomes 0x4f here and 0xbf below.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    static constexpr char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (std::size_t i = 0; i < b.size(); ++i) {
        // These indexes count bytes, two digits each, so the dashes land at text positions 8, 13,
        // 18 and 23, where isUuid expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.append(QLatin1Char('-'));
        }
        out.append(QLatin1Char(digits[b[i] >> 4]));
        out.append(QLatin1Char(digits[b[i] & 0x0f]));
    }
    return out;
}

bool isUuid(QStringView text) {
    if (text.size() != 36) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') {
                return false;
            }
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace kavru
