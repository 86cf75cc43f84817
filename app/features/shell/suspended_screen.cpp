/*
 * Starts following the cubit, whose state the QML properties read.
 */
#include "features/shell/suspended_screen.h"

namespace kavru::shell {

SuspendedFacade::SuspendedFacade(SuspendedCubit& cubit, QObject* parent) : StateFacade(parent), cubit_(cubit) {
    follow(cubit_);
}

}  // namespace kavru::shell
