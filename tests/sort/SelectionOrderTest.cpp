#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sort/SelectionOrder.h"

namespace {

// The quick reorder after one refill must leave equal keys exactly where the
// exchange ordering leaves them, because the order of equal-keyed lines in
// the sorted file follows it.
TEST(SelectionOrder, RestoreOrderMatchesTheExchangeOrdering) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 20000; ++round) {
        int n = 1 + int(rng() % 24);
        int range = 1 + int(rng() % 6);   // few distinct keys: many ties
        std::vector<int> key(size_t(n) + 1);
        for (auto& k : key) k = int(rng() % unsigned(range));
        auto greater = [&](int a, int b) { return key[size_t(a)] > key[size_t(b)]; };

        std::vector<int> idx(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) idx[size_t(i)] = i;
        ExchangeOrder(idx.data(), n, greater);
        for (int i = 1; i < n; ++i) ASSERT_GE(key[size_t(idx[size_t(i - 1)])], key[size_t(idx[size_t(i)])]);

        // Refill the buffer at one position with a new key.
        int q = int(rng() % unsigned(n));
        key[size_t(idx[size_t(q)])] = int(rng() % unsigned(range + 1)) - (round % 3 == 0 ? 1 : 0);
        std::vector<int> slow = idx, quick = idx;
        ExchangeOrder(slow.data(), n, greater);
        RestoreOrder(quick.data(), n, q, greater);
        ASSERT_EQ(quick, slow) << "round " << round << " n " << n << " q " << q;
    }
}

// The next line of a run is the first entry at or above the last key met
// scanning up from the smallest.
TEST(SelectionOrder, FindNextPositionMatchesTheScanFromTheEnd) {
    std::mt19937 rng(777);
    for (int round = 0; round < 5000; ++round) {
        int n = int(rng() % 25);
        std::vector<int> key(static_cast<size_t>(n));
        for (auto& k : key) k = int(rng() % 5);
        std::vector<int> idx(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) idx[size_t(i)] = i;
        ExchangeOrder(idx.data(), n, [&](int a, int b) { return key[size_t(a)] > key[size_t(b)]; });
        int bound = int(rng() % 6);
        auto atLeast = [&](int b) { return key[size_t(b)] >= bound; };
        int scan = -1;
        for (int p = n - 1; p >= 0; --p)
            if (atLeast(idx[size_t(p)])) { scan = p; break; }
        ASSERT_EQ(FindNextPosition(idx.data(), n, atLeast), scan) << "round " << round;
    }
}

}  // namespace
