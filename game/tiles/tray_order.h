// Reorderings of the tray's column (index 0 the lowest place) for the edges-first button: plain
// code over any list of distinct pieces.
#pragma once

#include <algorithm>
#include <vector>

namespace tray_order {

// The pieces for which onEdge holds go to the top of the column; each group keeps its order.
template <class T, class Pred>
std::vector<T> EdgesOnTop(std::vector<T> column, Pred onEdge) {
    std::stable_partition(column.begin(), column.end(), [&](const T& t) { return !onEdge(t); });
    return column;
}

// The column put back in the order `before` had, for the pieces of `column` that were there then.
// A piece that came into the column since (it was not in `before`) stays just above the piece
// now below it, or at the bottom when there is none.
template <class T>
std::vector<T> Restore(const std::vector<T>& column, const std::vector<T>& before) {
    auto in = [](const std::vector<T>& list, const T& t) {
        return std::find(list.begin(), list.end(), t) != list.end();
    };
    std::vector<T> out;
    for (const T& t : before)
        if (in(column, t)) out.push_back(t);
    for (size_t i = 0; i < column.size(); ++i) {
        if (in(before, column[i])) continue;
        auto at = out.begin();
        if (i > 0) at = std::find(out.begin(), out.end(), column[i - 1]) + 1;
        out.insert(at, column[i]);
    }
    return out;
}

}  // namespace tray_order
