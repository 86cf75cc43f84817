#pragma once

namespace kavru {

// Keeps a selected item alive until its backing list has caught up with it.
//
// A conversation or server selected before its list holds it (just created
// or joined) stays selected until the list has shown it once, and is
// cleared when it later disappears from the list. The owner calls
// restart() whenever a different item is selected or the selection is
// cleared, and forgets() every time its list changes; it clears its
// selection only when forgets() answers true.
class ListBackedSelection {
public:
    // Clears the seen flag.
    void restart() { seen_ = false; }

    // When the list holds the selected item: remembers having seen it and
    // answers false. When it does not: answers whether it was seen before.
    bool forgets(bool listHoldsSelected) {
        if (listHoldsSelected) {
            seen_ = true;
            return false;
        }
        return seen_;
    }

    bool seen() const { return seen_; }

private:
    bool seen_ = false;
};

}  // namespace kavru
