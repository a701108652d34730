#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/types.h"
#include "system/exchange.h"

namespace {

bool AllZero(const void* memory, size_t size) {
    const auto* p = static_cast<const uint8_t*>(memory);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0) return false;
    return true;
}

class ExchangeSizes : public ::testing::TestWithParam<size_t> {};

TEST_P(ExchangeSizes, BlocksLieBelow4GiBAndComeOutCleared) {
    size_t size = GetParam();
    for (int round = 0; round < 2; ++round) {  // the second round gets recycled blocks
        void* a = sys::ExchangeAlloc(size);
        void* b = sys::ExchangeAlloc(size);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(FitsAddress(static_cast<uint8_t*>(a) + size));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
        EXPECT_TRUE(AllZero(a, size));
        EXPECT_TRUE(AllZero(b, size));
        // Leaves the blocks dirty before they are freed, so a recycled block that was not cleared
        // fails the zero check in round two.
        std::memset(a, 0xAB, size);
        std::memset(b, 0xCD, size);
        sys::ExchangeFree(a);
        sys::ExchangeFree(b);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ExchangeSizes, ::testing::Values(0, 1, 16, 17, 4096, 100000, size_t(3) << 20));

TEST(Exchange, RefusesWhatCannotFitAndIgnoresNull) {
    EXPECT_EQ(sys::ExchangeAlloc(size_t(8) << 30), nullptr);
    sys::ExchangeFree(nullptr);
}

// The region grows piece by piece as blocks are asked for: blocks of many pieces, and
// the rests of pieces left behind as a larger block needed a new one, all lie below
// 4 GiB, come out cleared and keep what is written into them.
TEST(Exchange, GrowsBelow4GiBAsBlocksAreAskedFor) {
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    for (size_t i = 0; i < 160; ++i) {
        const size_t size = i % 3 == 0 ? (size_t(1) << 20) + 1 : 5000 + i * 37;
        auto* block = static_cast<uint8_t*>(sys::ExchangeAlloc(size));
        ASSERT_NE(block, nullptr) << i;
        EXPECT_TRUE(FitsAddress(block + size - 1));
        EXPECT_TRUE(AllZero(block, size)) << i;
        std::memset(block, int(i + 1), size);
        blocks.push_back({block, size});
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
        const auto [block, size] = blocks[i];
        for (size_t k = 0; k < size; k += 251) ASSERT_EQ(block[k], uint8_t(i + 1)) << i;
        sys::ExchangeFree(block);
    }
}

// Threads that fill their blocks and check them afterwards would see any block that
// two of them were handed at once.
TEST(Exchange, ConcurrentBlocksNeverOverlap) {
    constexpr int kThreads = 8, kRounds = 200, kBlocks = 16;
    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed; they are read after the joins.
    std::vector<int> failures(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                uint8_t* blocks[kBlocks];
                for (int i = 0; i < kBlocks; ++i) {
                    size_t size = 8 + size_t(i * 37 + round) % 300;
                    blocks[i] = static_cast<uint8_t*>(sys::ExchangeAlloc(size));
                    if (!blocks[i] || !AllZero(blocks[i], size)) ++failures[t];
                    // The values 1 to 8 differ between threads and from the zeroes of a fresh
                    // block.
                    if (blocks[i]) std::memset(blocks[i], t + 1, size);
                }
                for (int i = 0; i < kBlocks; ++i) {
                    // Must repeat the size formula of the filling loop, which gives 8 to 307
                    // bytes; a larger size here would read past the block.
                    size_t size = 8 + size_t(i * 37 + round) % 300;
                    for (size_t k = 0; blocks[i] && k < size; ++k)
                        if (blocks[i][k] != t + 1) ++failures[t];
                    sys::ExchangeFree(blocks[i]);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
