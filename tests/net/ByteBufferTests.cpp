/*
 * Pins down a byte buffer that reads and writes over one array, and the function that splits a
 * framed message into a name and a body. Most tests load literal bytes and read them in sequence,
 * so an expectation depends on where the read before it stopped. Calls that fail are often
 * followed by a look at the position or length, which must be unchanged. The framing cases share
 * one buffer, so their order matters too.
 */
#include "engine/base/Format.h"
#include "net/ByteBuffer.h"
#include "net/MessageFraming.h"

#include <gtest/gtest.h>

#include <cstring>

using VFramework::Network::ByteBuffer;
using VFramework::Network::FramedMessage;
using VFramework::Network::FrameMessage;
using Bytes = std::vector<uint8_t>;

namespace {

TEST(ByteBuffer, MultiByteReadsFollowTheByteOrder) {
    // High byte first is the default, so the 1 in the third byte counts 256. With the flag set the
    // same byte counts 1 << 16, or 65536.
    ByteBuffer be(Bytes{0, 0, 1, 0});
    EXPECT_EQ(be.ReadInt(), 256);
    ByteBuffer le(Bytes{0, 0, 1, 0});
    le.littleEndian = true;
    EXPECT_EQ(le.ReadInt(), 65536);

    // The reads below use these bytes in order: 2 + 2 + 8 + 4 + 8 = 24, which leaves 0x12 0x34 for
    // the char. Changing one read shifts those that follow.
    ByteBuffer b(Bytes{0xFF, 0xFE, 0xFF, 0xFE, 0x80, 0,    0,    0,    0,    0,    0,    1,    0x3F,
                       0xC0, 0,    0,    0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18, 0x12, 0x34});
    EXPECT_EQ(b.ReadShort(), -2);
    EXPECT_EQ(b.ReadUshort(), 0xFFFE);
    EXPECT_EQ(b.ReadLong(), int64_t(0x8000000000000001ull));
    EXPECT_EQ(b.ReadFloat(), 1.5f);
    EXPECT_DOUBLE_EQ(b.ReadDouble(), 3.141592653589793);
    EXPECT_EQ(b.position(), 24);
    b.littleEndian = true;
    EXPECT_EQ(b.ReadChar(), 0x3412);
    EXPECT_FALSE(b.bytesAvailable());

    Bytes ints{0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(ByteBuffer(ints).ReadUint(), 0xFFFFFFFEu);
    EXPECT_EQ(ByteBuffer(ints).ReadInt(), -2);
}

TEST(ByteBuffer, SmallReadsAndColours) {
    ByteBuffer b(Bytes{1, 2, 0, 255, 0, 51, 255});
    EXPECT_TRUE(b.ReadBool());
    EXPECT_FALSE(b.ReadBool()) << "only exactly 1 is true";
    auto c = b.ReadColor();
    EXPECT_FLOAT_EQ(c.r, 0.0f);
    EXPECT_FLOAT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 0.2f);
    EXPECT_EQ(b.ReadByte(), 255);
    EXPECT_EQ(b.Skip(-3), 4);
}

TEST(ByteBuffer, StringsDecodeAsUtf8) {
    std::string name = "名字";
    // The length prefix counts bytes, not characters: the two characters take 6 bytes, so it is 0,
    // 6. The high byte is fixed at 0, which holds for names under 256 bytes.
    Bytes data{0, uint8_t(name.size())};
    data.insert(data.end(), name.begin(), name.end());
    data.insert(data.end(), {'a', 0xFF, 'b'});
    ByteBuffer b(data);
    EXPECT_EQ(b.ReadString(), name);
    // With a count given, no prefix is read. 0xFF cannot occur in UTF-8, so that one byte becomes
    // three; the literal is split to keep the b out of the hex escape.
    EXPECT_EQ(b.ReadString(3), "a\xEF\xBF\xBD"
                               "b")
        << "bad bytes become U+FFFD";
}

TEST(ByteBuffer, StringTableReadsAndWrites) {
    // Each pair is an index into the table: 0xFFFE gives null and 0xFFFD the empty string. The two
    // writes below consume the pairs 0 and 0xFFFD, since WriteS replaces the entry that the next
    // index names.
    ByteBuffer b(Bytes{0xFF, 0xFE, 0xFF, 0xFD, 0, 1, 0, 0, 0xFF, 0xFD, 0, 7});
    *b.stringTable = {"zero", "one"};
    EXPECT_EQ(b.ReadS(), std::nullopt);
    EXPECT_EQ(b.ReadS(), std::optional<std::string>(""));
    EXPECT_EQ(b.ReadS(), std::optional<std::string>("one"));
    b.WriteS("replaced");
    EXPECT_EQ((*b.stringTable)[0], "replaced");
    b.WriteS("ignored"); // index -3
    EXPECT_EQ(b.stringTable->size(), 2u);
    EXPECT_THROW(b.ReadS(), std::out_of_range) << "index 7 is outside the table";

    ByteBuffer arr(Bytes{0, 0, 0xFF, 0xFE, 0, 1});
    *arr.stringTable = {"a", "b"};
    auto list = arr.ReadSArray(3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], std::optional<std::string>("a"));
    EXPECT_EQ(list[1], std::nullopt);
    EXPECT_EQ(list[2], std::optional<std::string>("b"));
}

TEST(ByteBuffer, WritesAppendAndMoveTheWindow) {
    ByteBuffer b(16);
    EXPECT_EQ(b.Capacity(), 16);
    EXPECT_EQ(b.length(), 0);
    b.WriteBytes(Bytes{9, 8, 7});
    EXPECT_EQ(b.length(), 3);
    b.WriteByte(6);
    // Stored low byte first, as 0x34 0x12, although reads start out high byte first.
    b.WriteUShort(0x1234);
    EXPECT_EQ(b.length(), 6);
    b.WriteBytes(Bytes{1, 2, 3, 4}, 1, 2);
    EXPECT_EQ(b.length(), 8);
    EXPECT_EQ(Bytes(b.buffer().begin(), b.buffer().begin() + 8), (Bytes{9, 8, 7, 6, 0x34, 0x12, 2, 3}));
    EXPECT_THROW(b.WriteBytes(Bytes(9, 0)), std::out_of_range) << "past the capacity";
    EXPECT_EQ(b.length(), 8) << "a failed write changes nothing";
    // Here the source is too short: start 1 plus count 2 is 3, but it holds 2 bytes.
    EXPECT_THROW(b.WriteBytes(Bytes{1, 2}, 1, 2), std::out_of_range);

    b.ReadByte();
    b.Clear();
    EXPECT_EQ(b.position(), 0);
    EXPECT_EQ(b.length(), 8) << "Clear keeps the window length";
    // After Clear the next write starts at 0, and only that write cuts the length from 8 to 1.
    b.WriteByte(1);
    EXPECT_EQ(b.length(), 1);

    EXPECT_NO_THROW(b.CheckWriterIndex(16));
    EXPECT_THROW(b.CheckWriterIndex(17), std::out_of_range);
}

TEST(ByteBuffer, ErrorMessagesHaveTheirHeadAndLimit) {
    // Large enough for 65536 characters and the head, so the second call can only fail on the
    // string limit, not on space.
    ByteBuffer b(70000);
    b.WriteErrorMessage("oops");
    EXPECT_EQ(Bytes(b.buffer().begin(), b.buffer().begin() + 6), (Bytes{0, 12, 'o', 'o', 'p', 's'}));
    try {
        b.WriteErrorMessage(std::string(65536, 'x'));
        FAIL() << "no error";
    } catch (const Engine::FormatError& e) {
        EXPECT_STREQ(e.what(), "String length cannot be greater than 65535 !");
    }
    EXPECT_EQ(b.length(), 6);
}

TEST(ByteBuffer, ReadsOutsideTheDataFailWithoutHarm) {
    ByteBuffer b(Bytes{1, 2, 3});
    EXPECT_THROW(b.ReadInt(), std::out_of_range);
    EXPECT_EQ(b.position(), 0);
    EXPECT_THROW(b.ReadBytes(4), std::out_of_range);
    EXPECT_THROW(b.ReadBytes(-1), std::out_of_range);
    EXPECT_EQ(b.ReadBytes(3), (Bytes{1, 2, 3}));
    // The setter takes a negative position as it is; the range check comes with the next read.
    b.position(-5);
    EXPECT_THROW(b.ReadByte(), std::out_of_range);
    b.position(0);
    EXPECT_THROW(b.ReadString(9), std::out_of_range);
    Bytes out(4, 0);
    // 3 + 2 is over the output size of 4. The check has to come before the position moves, as the
    // next call still expects bytes 1 and 2.
    EXPECT_THROW(b.ReadBytes(out, 3, 2), std::out_of_range) << "output too small";
    EXPECT_EQ(&b.ReadBytes(out, 1, 2), &out);
    EXPECT_EQ(out, (Bytes{0, 1, 2, 0}));
}

TEST(ByteBuffer, WindowsOverAnArray) {
    Bytes data{10, 11, 12, 13, 14};
    ByteBuffer tail(data, 2);
    EXPECT_EQ(tail.length(), 3);
    EXPECT_EQ(tail.ReadByte(), 12);
    ByteBuffer mid(data, 1, 2);
    EXPECT_EQ(mid.ReadBytes(2), (Bytes{11, 12}));
    EXPECT_THROW(ByteBuffer(data, 6), std::out_of_range);
    EXPECT_THROW(ByteBuffer(data, 2, 4), std::out_of_range);

    // A new array drops the old window of start 1 and length 2 along with the position.
    mid.buffer(Bytes{7, 7, 7, 7});
    EXPECT_EQ(mid.position(), 0);
    EXPECT_EQ(mid.length(), 4);
    EXPECT_EQ(mid.ReadInt(), 0x07070707);
}

TEST(ByteBuffer, SubBuffersShareDataTableAndVersion) {
    ByteBuffer b(Bytes{0, 0, 0, 3, 0xFF, 0xFD, 5, 9});
    b.version = 4;
    *b.stringTable = {"s"};
    // Takes a 4-byte length, 3, and a window over the next three bytes, so the parent moves to 4 +
    // 3 = 7 and the sub-buffer ends before the 9.
    ByteBuffer sub = b.ReadBuffer();
    EXPECT_EQ(b.position(), 7);
    EXPECT_EQ(sub.length(), 3);
    EXPECT_EQ(sub.version, 4);
    EXPECT_EQ(sub.ReadS(), std::optional<std::string>(""));
    EXPECT_EQ(sub.ReadByte(), 5);
    EXPECT_FALSE(sub.bytesAvailable());
    sub.stringTable->push_back("t");
    EXPECT_EQ(b.stringTable->size(), 2u) << "one table";
    ByteBuffer bad(Bytes{0, 0, 0, 9, 1});
    EXPECT_THROW(bad.ReadBuffer(), std::out_of_range);
}

TEST(ByteBuffer, SeekFindsBlocksInTheIndexTable) {
    // At 2: count 3, 2-byte entries 0, 9, 0x20.
    ByteBuffer s(Bytes{0xAA, 0xBB, 3, 1, 0, 0, 0, 9, 0, 0x20});
    s.position(1);
    // Entry 1 holds 9, counted from the table start: 2 + 9 = 11. The data is 10 bytes long, so the
    // target itself is not range-checked.
    EXPECT_TRUE(s.Seek(2, 1));
    EXPECT_EQ(s.position(), 11);
    s.position(1);
    EXPECT_FALSE(s.Seek(2, 0)) << "entry 0 means absent";
    EXPECT_EQ(s.position(), 1);
    EXPECT_FALSE(s.Seek(2, 3)) << "beyond the count";
    EXPECT_EQ(s.position(), 1);
    EXPECT_TRUE(s.Seek(2, 2));
    EXPECT_EQ(s.position(), 34);
    s.position(1);
    EXPECT_THROW(s.Seek(50, 0), std::out_of_range);
    EXPECT_EQ(s.position(), 1) << "a failed seek moves nothing";
}

TEST(ByteBuffer, SeekWithFourByteEntries) {
    // The second byte picks the entry width: 0 here for four bytes, 1 in the test above for two.
    ByteBuffer s(Bytes{2, 0, 0, 0, 0, 7, 0, 0, 0, 1});
    EXPECT_TRUE(s.Seek(0, 0));
    EXPECT_EQ(s.position(), 7);
    EXPECT_TRUE(s.Seek(0, 1));
    EXPECT_EQ(s.position(), 1);
}

TEST(MessageFraming, PayloadEdgeCases) {
    // The capacity of 1 MiB is also the largest payload accepted, and reusing the buffer shows
    // that a rejected message leaves nothing behind for the next.
    ByteBuffer buffer(1048576);
    struct Case {
        const char* what;
        Bytes payload;
        bool ok;
        std::string name;
        size_t body;
    };
    Bytes abc{0, 3, 'a', 'b', 'c', 1, 2, 3, 4, 5};
    Bytes exact(1048576, 'x');
    exact[0] = 0;
    exact[1] = 4;
    Bytes over(1048577, 0);
    std::vector<Case> cases{
        {"name and body", abc, true, "abc", 5},
        {"empty name, empty body", {0, 0}, true, "", 0},
        {"exactly 1 MiB", exact, true, "xxxx", 1048576 - 6},
        {"one byte more", over, false, "", 0},
        {"after a rejected one", abc, true, "abc", 5},
        {"too short for the length", {0}, false, "", 0},
        {"empty", {}, false, "", 0},
        {"shorter than the name", {0, 5, 'a', 'b'}, false, "", 0},
        {"name exactly to the end", {0, 2, 'o', 'k'}, true, "ok", 0},
    };
    for (auto& c : cases) {
        FramedMessage msg;
        std::string error;
        EXPECT_EQ(FrameMessage(buffer, c.payload, msg, error), c.ok) << c.what << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(msg.name, c.name) << c.what;
        EXPECT_EQ(msg.body.size(), c.body) << c.what;
    }
    FramedMessage msg;
    std::string error;
    ASSERT_TRUE(FrameMessage(buffer, abc, msg, error));
    EXPECT_EQ(msg.body, (Bytes{1, 2, 3, 4, 5}));
}

} // namespace
