/*
 * Words byte counts by dividing down to the largest fitting unit, and sorts stored files into two
 * lists by comparing their expiry with a given time. The totals add up those lists on each call,
 * so they follow their contents.
 */
#include "features/settings/storage_rules.h"

#include <array>
#include <cmath>

namespace kavru::settings {

QString humanBytes(std::int64_t bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    static constexpr std::array<const char*, 4> units{"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The second condition keeps the index inside the table, so 5000 TB stays in TB. 1610612736
    // bytes go 1572864 KB, 1536 MB, 1.5 GB.
    while (value >= 1024.0 && unit + 1 < units.size()) {
        value /= 1024.0;
        ++unit;
    }
    const bool plain = value >= 100.0 || value == std::floor(value);
    return QString::number(value, 'f', plain ? 0 : 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

namespace {

std::int64_t storageBytesOf(const std::vector<storage::MediaFile>& files) {
    std::int64_t total = 0;
    for (const storage::MediaFile& file : files) total += file.sizeBytes;
    return total;
}

}  // namespace

std::int64_t MediaStorageSplit::refetchableBytes() const {
    return storageBytesOf(refetchable);
}

std::int64_t MediaStorageSplit::onlyCopyBytes() const {
    return storageBytesOf(onlyCopy);
}

MediaStorageSplit MediaStorageSplit::of(const std::vector<storage::MediaFile>& files, const QDateTime& now) {
    MediaStorageSplit split;
    for (const storage::MediaFile& file : files) {
        // A file without an expiry, or one expiring exactly at `now`, counts as an only copy.
        if (file.expiresAt && now < *file.expiresAt)
            split.refetchable.push_back(file);
        else
            split.onlyCopy.push_back(file);
    }
    return split;
}

}  // namespace kavru::settings
