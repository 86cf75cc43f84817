#include "app/memory_return.h"

#include <QJSEngine>

#include <malloc.h>

namespace kavru {

void ProcessFreedMemory::giveBack() {
    engine_.collectGarbage();
    malloc_trim(0);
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
