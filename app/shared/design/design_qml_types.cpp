#include "shared/design/design_qml_types.h"

namespace kavru {

void registerDesignQmlTypes() {
    // The module has no C++ types yet: KText is plain QML.
}

} // namespace kavru
