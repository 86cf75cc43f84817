#pragma once

#include <QString>
#include <QStringView>

namespace kavru {

class RandomSource;

// A random (version 4, RFC 4122 variant) UUID in lower-case canonical form.
QString uuidV4(RandomSource& random);

// True for the canonical 8-4-4-4-12 hex form (either case), any version.
bool isUuid(QStringView text);

}  // namespace kavru
