// The radix sorter: ranks in ascending key order, signed or not, stable so that chained
// sorts order by the last key first, and a fresh start whenever the key count changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "Runtime/Filters/Mesh/TriangleStrips/RadixSorter.h"

namespace
{
std::vector<UInt32> Ranks(const RadixSorter& sorter)
{
    return std::vector<UInt32>(sorter.GetRanks(), sorter.GetRanks() + sorter.GetSize());
}

// The order a stable comparison sort gives.
std::vector<UInt32> StableOrder(const std::vector<UInt32>& keys, bool signedKeys)
{
    std::vector<UInt32> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](UInt32 a, UInt32 b) {
        return signedKeys ? (SInt32)keys[a] < (SInt32)keys[b] : keys[a] < keys[b];
    });
    return order;
}
} // namespace

TEST(RadixSorter, RanksFollowTheKeysSignedOrNot)
{
    struct Case
    {
        const char* name;
        std::vector<SInt32> keys;
        bool signedKeys;
        std::vector<UInt32> ranks;
    };
    const Case cases[] = {
        {"equal keys keep their order", {3, 1, 2, 1}, false, {1, 3, 2, 0}},
        {"signed", {-1, 5, -7}, true, {2, 0, 1}},
        {"the same keys unsigned", {-1, 5, -7}, false, {1, 2, 0}},
        {"one byte decides", {0x7F000000, 0x00000100, 0x00010000, 0x00000001}, false, {3, 1, 2, 0}},
        {"upper three bytes shared", {0x12345605, 0x12345601, 0x12345603}, true, {1, 2, 0}},
        {"signed extremes", {0x7FFFFFFF, (SInt32)0x80000000, 0, -1, 1}, true, {1, 3, 2, 4, 0}},
        {"one key", {42}, true, {0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RadixSorter sorter;
        EXPECT_EQ(Ranks(sorter.Sort(c.keys.data(), (UInt32)c.keys.size(), c.signedKeys)), c.ranks);
        // Sorting the same keys again starts from these ranks, which are already in order.
        EXPECT_EQ(Ranks(sorter.Sort(c.keys.data(), (UInt32)c.keys.size(), c.signedKeys)), c.ranks);
    }

    // Many keys over every byte, against a stable comparison sort.
    std::mt19937 random(7);
    for (bool signedKeys : {false, true})
    {
        std::vector<UInt32> keys(5000);
        for (UInt32& k : keys)
            k = random() >> (random() % 32); // short and long keys, many repeats
        RadixSorter sorter;
        EXPECT_EQ(Ranks(sorter.Sort(keys.data(), (UInt32)keys.size(), signedKeys)), StableOrder(keys, signedKeys))
            << "signed " << signedKeys;
    }
}

TEST(RadixSorter, ChainedSortsOrderByTheLastKeyThenTheEarlierOnes)
{
    // Edges as (larger, smaller, triangle): sorted by triangle, then smaller, then larger.
    const std::vector<UInt32> triangle = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    const std::vector<UInt32> smaller = {0, 0, 1, 1, 1, 2, 0, 0, 2};
    const std::vector<UInt32> larger = {1, 2, 2, 2, 3, 3, 2, 3, 3};
    RadixSorter sorter;
    sorter.Sort(triangle.data(), 9, true);
    sorter.Sort(smaller.data(), 9, true);
    const std::vector<UInt32> ranks = Ranks(sorter.Sort(larger.data(), 9, true));
    std::vector<UInt32> expected(9);
    std::iota(expected.begin(), expected.end(), 0u);
    std::stable_sort(expected.begin(), expected.end(), [&](UInt32 a, UInt32 b) {
        if (larger[a] != larger[b])
            return larger[a] < larger[b];
        if (smaller[a] != smaller[b])
            return smaller[a] < smaller[b];
        return triangle[a] < triangle[b];
    });
    EXPECT_EQ(ranks, expected);
}

TEST(RadixSorter, ADifferentKeyCountStartsFromThePlainOrder)
{
    // Ranks kept from five keys would name keys past the end of three.
    RadixSorter sorter;
    const UInt32 five[] = {50, 40, 30, 20, 10};
    EXPECT_EQ(Ranks(sorter.Sort(five, 5, false)), (std::vector<UInt32>{4, 3, 2, 1, 0}));
    EXPECT_EQ(sorter.GetUsedMemory(), 5120u + 8u * 5u);
    const UInt32 three[] = {1, 2, 3};
    EXPECT_EQ(Ranks(sorter.Sort(three, 3, false)), (std::vector<UInt32>{0, 1, 2}));
    EXPECT_EQ(sorter.GetUsedMemory(), 5120u + 8u * 3u);
    const UInt32 threeReversed[] = {3, 2, 1};
    EXPECT_EQ(Ranks(sorter.Sort(threeReversed, 3, false)), (std::vector<UInt32>{2, 1, 0}));

    // No keys: no ranks; the next sort of keys starts afresh.
    EXPECT_EQ(sorter.Sort(three, 0, false).GetSize(), 0u);
    EXPECT_EQ(Ranks(sorter.Sort(threeReversed, 3, false)), (std::vector<UInt32>{2, 1, 0}));
    sorter.ResetRanks();
    EXPECT_EQ(Ranks(sorter), (std::vector<UInt32>{0, 1, 2}));
}
