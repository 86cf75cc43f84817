#include "base/state/keyed_list_model.h"

namespace kavru::detail {

std::vector<int> longestIncreasingRun(const std::vector<int>& sequence) {
    // Patience sorting: tails[len] is the index of the smallest last value of
    // an increasing run of length len + 1; back links rebuild the run.
    std::vector<int> tails;
    std::vector<int> previous(sequence.size(), -1);
    for (int i = 0; i < static_cast<int>(sequence.size()); ++i) {
        const int value = sequence[static_cast<std::size_t>(i)];
        auto it = std::lower_bound(tails.begin(), tails.end(), value, [&](int tailIndex, int v) {
            return sequence[static_cast<std::size_t>(tailIndex)] < v;
        });
        if (it != tails.begin()) previous[static_cast<std::size_t>(i)] = *(it - 1);
        if (it == tails.end())
            tails.push_back(i);
        else
            *it = i;
    }
    std::vector<int> run(tails.size());
    int at = tails.empty() ? -1 : tails.back();
    for (std::size_t k = run.size(); k-- > 0;) {
        run[k] = at;
        at = previous[static_cast<std::size_t>(at)];
    }
    return run;
}

}  // namespace kavru::detail
