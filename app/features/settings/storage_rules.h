#pragma once

// How the storage page words sizes.

#include <QString>

#include <cstdint>

namespace kavru::settings {

// "0 B" … "1023 B", then KB, MB, GB and TB (the last unit, however large),
// without a decimal from 100 on or for a whole number, with one otherwise:
// "1.5 KB", "100 KB", "1024 KB" for 1023.97 KB.
QString humanBytes(std::int64_t bytes);

}  // namespace kavru::settings
