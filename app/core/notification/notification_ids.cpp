#include "core/notification/notification_ids.h"

#include <cstdint>

namespace kavru::notification {

int notificationIdOf(QStringView key) {
    uint32_t h = 0;
    for (QChar unit : key) {
        h += unit.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= (uint32_t(1) << 30) - 1;
    return h == 0 ? 1 : int(h);
}

}  // namespace kavru::notification
