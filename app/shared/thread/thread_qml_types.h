#pragma once

namespace kavru {
class DesignRuntime;
}

namespace kavru::thread {

class ThreadServices;

// Kavru.Thread: its texts ("ThreadTexts"), services ("ThreadServices"), the
// attachment tile and link text models and the blurhash painter. The
// services also go into the engines' carrier, for the helper items.
void registerThreadQmlTypes(DesignRuntime& design, ThreadServices& services);

}  // namespace kavru::thread
