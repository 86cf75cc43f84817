#pragma once

// How the storage page words sizes and splits the stored files.

#include "core/storage/rows.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace kavru::settings {

// "0 B" … "1023 B", then KB, MB, GB and TB (the last unit, however large),
// without a decimal from 100 on or for a whole number, with one otherwise:
// "1.5 KB", "100 KB", "1024 KB" for 1023.97 KB.
QString humanBytes(std::int64_t bytes);

// The stored files the service can still send again (an expiry after
// `now`) and those this device holds the only copy of, each in the order
// given.
struct MediaStorageSplit {
    std::vector<storage::MediaFile> refetchable;
    std::vector<storage::MediaFile> onlyCopy;

    std::int64_t refetchableBytes() const;
    std::int64_t onlyCopyBytes() const;
    bool isEmpty() const { return refetchable.empty() && onlyCopy.empty(); }

    static MediaStorageSplit of(const std::vector<storage::MediaFile>& files, const QDateTime& now);
};

}  // namespace kavru::settings
