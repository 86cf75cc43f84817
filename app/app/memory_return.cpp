#include "app/memory_return.h"

#include <QJSEngine>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kavru {

void ProcessFreedMemory::giveBack() {
    engine_.collectGarbage();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

MemoryReturn::MemoryReturn(Clock& clock, FreedMemory& memory) : clock_(clock), memory_(memory) {}

void MemoryReturn::screensChanged() {
    settle_ = clock_.singleShot(kSettleMs, [this] { memory_.giveBack(); });
}

void MemoryReturn::windowHidden() {
    settle_.cancel();
    memory_.giveBack();
}

}  // namespace kavru
