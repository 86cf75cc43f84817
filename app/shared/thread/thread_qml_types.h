#pragma once

namespace kavru {
class DesignRuntime;
}

namespace kavru::thread {

class ThreadServices;

// Kavru.Thread: its texts ("ThreadTexts"), its pure helpers
// ("ThreadSupport"), the attachment tile and link text models, the day
// label, the file opener and the blurhash painter. The services go into the
// engines' carrier, where the helper items take them from.
void registerThreadQmlTypes(DesignRuntime& design, ThreadServices& services);

}  // namespace kavru::thread
