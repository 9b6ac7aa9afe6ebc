#pragma once
// Ordering of the replacement-selection buffers: an array of buffer numbers
// kept in descending key order (largest first). greater(a, b) tells whether
// buffer a's key sorts after buffer b's.
//
// Lines with equal keys may leave the selection in any order the ordering
// leaves them in, and the sorted file shows that order; so the quick reorder
// used after each refill must put equal keys exactly where the exchange
// ordering would.

#include <algorithm>
#include <utility>

// The exchange ordering: for every position i - 1 in turn, each later entry
// whose key is greater is swapped into it. Leaves idx[0..n) in descending order.
template <class Greater>
void ExchangeOrder(int* idx, int n, Greater greater) {
    for (int i = 1; i < n; ++i)
        for (int j = i; j < n; ++j)
            if (greater(idx[j], idx[i - 1])) std::swap(idx[j], idx[i - 1]);
}

// The result of ExchangeOrder(idx, n) when every entry but idx[q] is already
// in descending order, in O(log n + distance moved) comparisons.
//
// An entry too small for its place sinks past the greater entries below it
// and stops above the first one that is not greater. An entry too large for
// its place is taken by the first position p whose entry it exceeds; the
// entry it displaces is carried on and, at every later position above q,
// changes places with the entry there when it is greater, and the last one
// carried lands at q.
template <class Greater>
void RestoreOrder(int* idx, int n, int q, Greater greater) {
    int x = idx[q];
    if (q > 0 && greater(x, idx[q - 1])) {
        // First position above q whose entry x exceeds: the entries above q
        // descend, so the ones x exceeds form a suffix of them.
        const int lo = int(std::partition_point(idx, idx + q - 1, [&](int a) { return !greater(x, a); }) - idx);
        int carried = x;
        for (int p = lo; p < q; ++p)
            if (greater(carried, idx[p])) std::swap(carried, idx[p]);
        idx[q] = carried;
        return;
    }
    // The entries below q that are greater than x form a prefix of them.
    const int lo = int(std::partition_point(idx + q + 1, idx + n, [&](int a) { return greater(a, x); }) - idx);
    for (int p = q; p + 1 < lo; ++p) idx[p] = idx[p + 1];
    idx[lo - 1] = x;
}

// The position of the smallest entry at or above the bound in idx[0..n),
// which descends: atLeast(a) tells whether entry a is at or above it. The
// entries at or above form the head of the array, so this is the last of
// them, the first one met scanning up from the end. -1 when there is none.
template <class AtLeast>
int FindNextPosition(const int* idx, int n, AtLeast atLeast) {
    return int(std::partition_point(idx, idx + n, atLeast) - idx) - 1;
}
