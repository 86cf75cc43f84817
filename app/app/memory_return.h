#pragma once

// Gives the memory that closed screens freed back to the system. The
// allocator keeps the pages of freed blocks for its next allocations and the
// script engine keeps its garbage until it collects, so a long thread opened
// and closed would hold the program's private memory near its peak for as
// long as it runs. A little after the shown screens change, and when the
// window is hidden, the engine collects its garbage and the allocator gives
// back its free pages.

#include "base/time/clock.h"

#include <cstdint>

class QJSEngine;

namespace kavru {

// What is given back, and how.
class FreedMemory {
public:
    virtual ~FreedMemory() = default;
    virtual void giveBack() = 0;
};

// The script engine's garbage collected, then every free page of the
// allocator's heaps returned.
class ProcessFreedMemory final : public FreedMemory {
public:
    explicit ProcessFreedMemory(QJSEngine& engine) : engine_(engine) {}
    void giveBack() override;

private:
    QJSEngine& engine_;
};

class MemoryReturn {
public:
    // Screens are destroyed after the change that closes them, and one
    // change often comes with others (a page popped, the next shown).
    static constexpr int64_t kSettleMs = 3000;

    MemoryReturn(Clock& clock, FreedMemory& memory);

    // The screens shown changed: gives back once no change has come for
    // kSettleMs.
    void screensChanged();
    // The window was hidden: gives back at once.
    void windowHidden();

private:
    Clock& clock_;
    FreedMemory& memory_;
    TimerHandle settle_;
};

}  // namespace kavru
