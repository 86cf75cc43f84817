#include "app/host_link.h"

#include <atomic>

namespace kavru {

namespace {
std::atomic<const KavruMessenger*> gMessenger{nullptr};
}  // namespace

const KavruMessenger* hostMessenger() {
    return gMessenger.load();
}

void setHostMessenger(const KavruMessenger* messenger) {
    gMessenger.store(messenger);
}

}  // namespace kavru
