// CRC-32 against zlib's, the shared table, register continuation and streams.
#include "AssetsTestSupport.h"
#include "assets/CRC32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <sstream>
#include <thread>

using VEngine::CRC32;

// 0xCBF43926 is the well-known check value of CRC-32 for these nine digits. A new calculator reads
// 0 before any input.
TEST(CRC32, CheckValueAndTheStandardTable) {
    CRC32 c;
    EXPECT_EQ(c.crc(), 0u);
    c.Accumulate("123456789", 9);
    EXPECT_EQ(c.crc(), 0xCBF43926u);
    const z_crc_t* zlibTable = get_crc_table();
    const auto& table = CRC32::Table();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], zlibTable[i]) << i;
}

TEST(CRC32, MatchesZlibForEveryLengthAndAlignment) {
    std::mt19937 rng(42);
    // The 64 spare bytes keep the furthest range, 8 + 4096 = 4104, inside the buffer. Nine starts
    // cover every alignment to 8 bytes, and the fixed seed makes a failure repeatable.
    std::vector<uint8_t> data(4096 + 64);
    for (auto& b : data) b = uint8_t(rng());
    for (size_t start = 0; start < 9; ++start)
        for (size_t len : {0, 1, 7, 8, 9, 15, 16, 63, 64, 65, 79, 80, 127, 128, 191, 1000, 4096}) {
            CRC32 c;
            c.Accumulate(data, start, len);
            ASSERT_EQ(c.crc(), crc32(0, data.data() + start, uInt(len))) << start << "+" << len;
        }
}

TEST(CRC32, LongBuffersInPiecesMatchZlib) {
    std::mt19937 rng(9);
    std::vector<uint8_t> data(1 << 20);
    for (auto& b : data) b = uint8_t(rng());
    CRC32 c;
    size_t at = 0;
    // The pieces add up to 170272 bytes; the call after the loop takes the remaining 878304.
    for (size_t piece : {3, 200, 70000, 5, 100000, 64}) {
        c.Accumulate(data.data() + at, piece);
        at += piece;
    }
    c.Accumulate(data.data() + at, data.size() - at);
    EXPECT_EQ(c.crc(), crc32(0, data.data(), uInt(data.size())));
}

TEST(CRC32, ContinuesUntilCleared) {
    const std::string a = "hello ", b = "world";
    CRC32 c;
    c.Accumulate(a.data(), a.size());
    c.Accumulate(b.data(), b.size());
    EXPECT_EQ(c.crc(), CRC32::Of("hello world", 11));
    // Without the clear, "world" would be added to the sum of "hello world" and the last check
    // would fail.
    c.ClearCrc();
    c.Accumulate(b.data(), b.size());
    EXPECT_EQ(c.crc(), CRC32::Of("world", 5));
}

TEST(CRC32, ComputeReadsTheRestOfTheStream) {
    std::string text(10000, 'q');
    // The single 'x' makes position count: in a text of equal letters, blocks taken in the wrong
    // order would go unnoticed.
    text[5000] = 'x';
    std::istringstream stream(text);
    // Starting at 3 shows that Compute does not rewind: 9997 bytes are summed.
    stream.seekg(3);
    CRC32 c;
    EXPECT_EQ(c.Compute(stream), CRC32::Of(text.data() + 3, text.size() - 3));
    std::istringstream empty;
    CRC32 fresh;
    EXPECT_EQ(fresh.Compute(empty), 0u);
}

TEST(CRC32, AccumulateRejectsRangesOutsideTheBuffer) {
    std::vector<uint8_t> buf(10);
    CRC32 c;
    EXPECT_THROW(c.Accumulate(buf, 5, 6), std::out_of_range);
    EXPECT_THROW(c.Accumulate(buf, 11, 0), std::out_of_range);
    // 1 + SIZE_MAX wraps to 0, so a check on the plain sum would let this range through.
    EXPECT_THROW(c.Accumulate(buf, 1, SIZE_MAX), std::out_of_range);
    EXPECT_NO_THROW(c.Accumulate(buf, 10, 0));
    // Still 0, so the rejected calls added nothing before they threw.
    EXPECT_EQ(c.crc(), 0u);
}

// Bit numbers count modulo 32, so 32 means bit 0 and 33 means bit 1. Passing false leaves a set
// bit alone; setting bit 1 turns 0b100 into 0b110.
TEST(CRC32, BitHelpersWrapAndOnlySet) {
    EXPECT_TRUE(CRC32::GetBit(0, 1u));
    EXPECT_TRUE(CRC32::GetBit(32, 1u));
    EXPECT_TRUE(CRC32::GetBit(31, 0x80000000u));
    EXPECT_FALSE(CRC32::GetBit(1, 1u));
    uint32_t v = 0b100;
    CRC32::SetBit(2, v, false);
    EXPECT_EQ(v, 0b100u);
    CRC32::SetBit(33, v, true);
    EXPECT_EQ(v, 0b110u);
}

TEST(CRC32, FirstCalculatorsOnManyThreadsAgree) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element without a lock; they are read
    // only after every join.
    std::vector<uint32_t> results(8);
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = CRC32::Of("123456789", 9); });
    for (auto& t : threads) t.join();
    for (auto r : results) EXPECT_EQ(r, 0xCBF43926u);
}
