// Memory blocks and byte streams: the edge cases as one table, byte-exact
// little-endian writes, and a buffered stream against direct reads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Audio/BufferedInputStream.h"
#include "Audio/MemoryBlock.h"
#include "Audio/MemoryInputStream.h"
#include "Audio/MemoryOutputStream.h"

using namespace Orvanta::Audio;

namespace {

using Bytes = std::vector<uint8_t>;

// An empty block may return a null pointer, which is fine here: null plus 0 forms an empty range.
Bytes bytesOf(const MemoryBlock& block) {
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// Uses the count of bytes written, not the storage behind the stream, which grows ahead of it.
Bytes bytesOf(const MemoryOutputStream& stream) {
    const auto* data = static_cast<const uint8_t*>(stream.getData());
    return Bytes(data, data + stream.getDataSize());
}

// The block has to hold its own copy, because callers pass temporary vectors that are gone by the
// time it is inspected.
MemoryBlock blockOf(const Bytes& bytes) { return MemoryBlock(bytes.data(), bytes.size()); }

// Counts how often the buffered stream repositions its source.
class CountingStream : public MemoryInputStream {
public:
    // The data is not copied, so it must outlive the stream.
    CountingStream(const void* data, size_t size) : MemoryInputStream(data, size, false) {}
    // Counts each call, including one that leaves the position where it was, so an unchanged count
    // means the source was read straight on.
    bool setPosition(int64_t position) override {
        ++repositions;
        return MemoryInputStream::setPosition(position);
    }
    int repositions = 0;
};

}  // namespace

// Each case builds its own objects and can be moved or removed freely. The checks use EXPECT, so
// one failure hides neither the rest of its case nor the later ones.
TEST(Streams, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"compressed int 0 is one byte",
         [] {
             MemoryOutputStream out(0);
             out.writeCompressedInt(0);
             // The first byte gives the number of value bytes that follow; zero needs none.
             EXPECT_EQ(bytesOf(out), Bytes({0x00}));
             MemoryInputStream in(out.getData(), out.getDataSize(), false);
             EXPECT_EQ(in.readCompressedInt(), 0);
         }},
        {"compressed int -300",
         [] {
             MemoryOutputStream out(0);
             out.writeCompressedInt(-300);
             // The magnitude 300 is 0x012C, stored low byte first as 2C 01. The header is the byte
             // count 2 with the top bit set for the negative sign: 0x82.
             EXPECT_EQ(bytesOf(out), Bytes({0x82, 0x2C, 0x01}));
             MemoryInputStream in(out.getData(), out.getDataSize(), false);
             EXPECT_EQ(in.readCompressedInt(), -300);
         }},
        {"compressed int limits",
         [] {
             MemoryOutputStream out(0);
             // The magnitude of INT32_MIN is 2^31, which does not fit in a signed 32-bit value, so
             // negating it as an int would overflow. INT32_MAX needs four bytes as well, but its
             // header has no sign bit.
             out.writeCompressedInt(INT32_MIN);
             out.writeCompressedInt(INT32_MAX);
             EXPECT_EQ(bytesOf(out), Bytes({0x84, 0x00, 0x00, 0x00, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0x7F}));
             MemoryInputStream in(out.getData(), out.getDataSize(), false);
             EXPECT_EQ(in.readCompressedInt(), INT32_MIN);
             EXPECT_EQ(in.readCompressedInt(), INT32_MAX);
         }},
        {"compressed int with a bad header or too few bytes",
         [] {
             // The first header announces five bytes, more than an int has. The second, at index
             // 6, announces three while a single byte follows. Both read as 0, and the explicit
             // seek makes the second check independent of where the first one stopped.
             const Bytes data = {0x05, 1, 2, 3, 4, 5, 0x03, 0x01};
             MemoryInputStream in(data.data(), data.size(), false);
             EXPECT_EQ(in.readCompressedInt(), 0);
             in.setPosition(6);
             EXPECT_EQ(in.readCompressedInt(), 0);
         }},
        {"readInt with 3 bytes left",
         [] {
             const Bytes data = {1, 2, 3};
             MemoryInputStream in(data.data(), data.size(), false);
             // A short read gives 0 rather than a value made of the three bytes, yet it uses them
             // up. Since 0 is also valid data, callers need isExhausted() to tell the two apart.
             EXPECT_EQ(in.readInt(), 0);
             EXPECT_EQ(in.getPosition(), 3);
             EXPECT_TRUE(in.isExhausted());
             EXPECT_EQ(in.readByte(), 0);
         }},
        {"an internal-style block grows from empty to 32 bytes",
         [] {
             MemoryBlock block;
             {
                 // The inner scope matters: the block keeps its spare room while the stream is
                 // alive and is trimmed when the stream is destroyed.
                 MemoryOutputStream out(block, false);
                 const char ten[10] = {};
                 EXPECT_TRUE(out.write(ten, 10));
                 EXPECT_EQ(block.getSize(), 32u);
             }
             EXPECT_EQ(block.getSize(), 10u);  // cut to the bytes written
         }},
        {"growth above 2 MiB adds 1 MiB",
         [] {
             MemoryBlock block;
             MemoryOutputStream out(block, false);
             std::vector<char> data(3000000);
             EXPECT_TRUE(out.write(data.data(), data.size()));
             // 3,000,000 + 1,048,576 + 32 = 4,048,608, which is already a multiple of 32. It is
             // read while the stream still exists, before the final trim.
             EXPECT_EQ(block.getSize(), (3000000u + 1048576u + 32u) & ~size_t{31});
         }},
        {"a fixed 4-byte buffer refuses 5 bytes",
         [] {
             char buffer[4] = {};
             MemoryOutputStream out(buffer, sizeof(buffer));
             EXPECT_TRUE(out.writeByte('a'));
             // A write is all or nothing: 1 + 5 bytes exceed 4, so nothing is stored and the
             // position stays at 1. The three bytes after that fill the buffer exactly.
             EXPECT_FALSE(out.write("12345", 5));
             EXPECT_EQ(out.getPosition(), 1);
             EXPECT_TRUE(out.write("bcd", 3));
             EXPECT_FALSE(out.writeByte('e'));
             // The full buffer has no room for a terminating zero, so the length has to be given.
             EXPECT_EQ(std::string(buffer, 4), "abcd");
         }},
        {"a write past SIZE_MAX fails",
         [] {
             MemoryOutputStream out(0);
             // One byte must be present first: 1 + SIZE_MAX wraps to 0, which a plain size
             // comparison would accept. The refusal also has to come before any copying, as the
             // source holds far fewer bytes.
             EXPECT_TRUE(out.writeByte(1));
             EXPECT_FALSE(out.write("x", SIZE_MAX));
             EXPECT_FALSE(out.writeRepeatedByte(0, SIZE_MAX));
             EXPECT_EQ(out.getPosition(), 1);
             EXPECT_EQ(out.getDataSize(), 1u);
         }},
        {"setPosition stops at the bytes written",
         [] {
             MemoryOutputStream out(0);
             out.writeInt(7);
             // Four bytes exist, so 5 is refused, while a negative position is moved to 0 and
             // accepted.
             EXPECT_FALSE(out.setPosition(5));
             EXPECT_TRUE(out.setPosition(-3));
             EXPECT_EQ(out.getPosition(), 0);
             EXPECT_TRUE(out.setPosition(1));
             // Writing inside the existing data overwrites it and keeps the size: 7 0 0 0 becomes
             // 7 9 0 0.
             out.writeByte(9);
             EXPECT_EQ(bytesOf(out), Bytes({7, 9, 0, 0}));
             out.reset();
             EXPECT_EQ(out.getDataSize(), 0u);
         }},
        {"removeSection to the end and in the middle",
         [] {
             const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
             MemoryBlock a = blockOf(ten);
             // The count is cut to what is left after the start, so asking for 100 removes the
             // last eight bytes.
             a.removeSection(2, 100);
             EXPECT_EQ(bytesOf(a), Bytes({0, 1}));
             MemoryBlock b = blockOf(ten);
             b.removeSection(2, 3);
             EXPECT_EQ(bytesOf(b), Bytes({0, 1, 5, 6, 7, 8, 9}));
             MemoryBlock c = blockOf(ten);
             c.removeSection(20, 3);  // past the end: unchanged, not grown
             EXPECT_EQ(bytesOf(c), ten);
         }},
        {"bit ranges",
         [] {
             MemoryBlock block = blockOf({0xAB, 0xCD});
             // Bits count from the lowest bit of the first byte, so AB CD reads as 0xCDAB and bits
             // 4 to 11 are 0xDA. Writing 0x5E there gives 0xC5EB, stored as EB C5; the outer four
             // bits on each side survive.
             EXPECT_EQ(block.getBitRange(4, 8), 0xDA);
             EXPECT_EQ(block.getBitRange(12, 8), 0xC);  // stops at the end
             block.setBitRange(4, 8, 0x5E);
             EXPECT_EQ(bytesOf(block), Bytes({0xEB, 0xC5}));
             MemoryBlock wide = blockOf({0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
             EXPECT_EQ(wide.getBitRange(8, 40), 0x55443322);  // at most 32 bits
             // The same limit holds for writing: of the 40 bits requested 32 are set, and the last
             // byte keeps 0x66.
             wide.setBitRange(8, 40, -1);
             EXPECT_EQ(bytesOf(wide), Bytes({0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0x66}));
         }},
        {"copyTo before and after the block",
         [] {
             MemoryBlock block = blockOf({7, 8});
             uint8_t out[5] = {9, 9, 9, 9, 9};
             // Offset -2 puts the first two output bytes before the block and the fifth one behind
             // it. Those become 0 instead of keeping the 9s they started with.
             block.copyTo(out, -2, 5);
             EXPECT_EQ(Bytes(out, out + 5), Bytes({0, 0, 7, 8, 0}));
         }},
        {"copyFrom with a negative offset and at the end",
         [] {
             MemoryBlock block(4, true);
             const uint8_t source[] = {1, 2, 3, 4, 5};
             // A negative offset skips source bytes: 1 and 2 fall before the block, and 3, 4, 5
             // land at its start. At offset 3 a single byte fits, and the block is not enlarged
             // for the others.
             block.copyFrom(source, -2, 5);
             EXPECT_EQ(bytesOf(block), Bytes({3, 4, 5, 0}));
             block.copyFrom(source, 3, 5);
             EXPECT_EQ(bytesOf(block), Bytes({3, 4, 5, 1}));
         }},
        {"block edits",
         [] {
             MemoryBlock block = blockOf({1, 2, 3});
             block.insert("\x09\x08", 2, 1);
             EXPECT_EQ(bytesOf(block), Bytes({1, 9, 8, 2, 3}));
             // A position past the end is taken as the end, so 7 goes in at index 5 and the append
             // puts 6 behind it.
             block.insert("\x07", 1, 99);
             block.append("\x06", 1);
             EXPECT_EQ(bytesOf(block), Bytes({1, 9, 8, 2, 3, 7, 6}));
             // Replacing with zero bytes leaves the contents alone; it does not empty the block.
             block.replaceWith("\x05", 0);
             EXPECT_EQ(block.getSize(), 7u);
             block.replaceWith("\x05\x04", 2);
             EXPECT_EQ(bytesOf(block), Bytes({5, 4}));
             block.setSize(4, true);
             EXPECT_EQ(bytesOf(block), Bytes({5, 4, 0, 0}));
             block.fillWith(3);
             EXPECT_TRUE(block.matches("\x03\x03\x03\x03", 4));
             MemoryBlock other = blockOf({1});
             EXPECT_NE(block, other);
             other = std::move(block);
             EXPECT_EQ(bytesOf(other), Bytes({3, 3, 3, 3}));
             EXPECT_EQ(bytesOf(block), Bytes({1}));  // the former storage went to the other
             MemoryBlock copy(other);
             EXPECT_EQ(copy, other);
             copy.setSize(0);
             EXPECT_EQ(copy.getData(), nullptr);
         }},
        {"a buffered stream over 5 bytes uses 32",
         [] {
             MemoryInputStream source("abcde", 5, false);
             BufferedInputStream buffered(source, 10);
             // The request of 10 is raised, but a short source limits the result: 5 bytes give 32
             // and 1000 bytes give 256. The request for 4096 below is cut to the source's 1000.
             EXPECT_EQ(buffered.getBufferSize(), 32);
             // The string is a temporary that dies at the end of this statement, so the stream has
             // to take a copy.
             MemoryInputStream big(std::string(1000, 'x').data(), 1000, true);
             EXPECT_EQ(BufferedInputStream(big, 10).getBufferSize(), 256);
             EXPECT_EQ(BufferedInputStream(big, 4096).getBufferSize(), 1000);
         }},
        {"memory input positions",
         [] {
             MemoryInputStream in("abcdef", 6, true);
             EXPECT_TRUE(in.setPosition(-5));
             EXPECT_EQ(in.getPosition(), 0);
             // Unlike the output stream, which refuses a position past its data, the input stream
             // moves it to the end and reports success.
             EXPECT_TRUE(in.setPosition(99));
             EXPECT_EQ(in.getPosition(), 6);
             in.setPosition(1);
             // 1 + 2 = 3 is the index of 'd'. Reading it leaves two bytes, so a read of 8 returns
             // 2 and the next one 0.
             in.skipNextBytes(2);
             EXPECT_EQ(in.readByte(), 'd');
             EXPECT_EQ(in.getNumBytesRemaining(), 2);
             char out[8] = {};
             EXPECT_EQ(in.read(out, 8), 2);
             EXPECT_EQ(in.read(out, 8), 0);
         }},
        {"copying between streams",
         [] {
             const std::string text = "0123456789abcdefghij";
             MemoryInputStream in(text.data(), text.size(), false);
             MemoryBlock block = blockOf({'>'});
             EXPECT_EQ(in.readIntoMemoryBlock(block, 5), 5u);
             EXPECT_EQ(std::string(static_cast<const char*>(block.getData()), block.getSize()), ">01234");
             MemoryOutputStream out(0);
             // A negative limit means everything that is left: 20 characters less the 5 already
             // taken.
             EXPECT_EQ(out.writeFromInputStream(in, -1), 15);
             EXPECT_EQ(out.writeFromInputStream(in, -1), 0);
             // The string is built without a length, so it depends on getData() placing a zero
             // after the written bytes. That zero is not part of the data size.
             EXPECT_EQ(std::string(static_cast<const char*>(out.getData())), "56789abcdefghij");
             MemoryOutputStream joined(0);
             joined << block << out;
             // 6 bytes from the block and 15 from the stream; the terminating zero is not carried
             // over.
             EXPECT_EQ(joined.getDataSize(), 21u);
             EXPECT_EQ(joined.getMemoryBlock().getSize(), 21u);
         }},
    };
    for (const Case& c : cases) {
        // The checks sit in lambdas, so the trace puts the case name into each failure message.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(Streams, LittleEndianWritesByteForByte) {
    MemoryOutputStream out(0);
    out.writeByte(static_cast<char>(0x81));
    out.writeBool(true);
    out.writeBool(false);
    out.writeShort(0x1234);
    out.writeInt(0x01020304);
    out.writeInt64(0x0102030405060708LL);
    out.writeFloat(1.5f);
    out.writeDouble(1.5);
    out.writeRepeatedByte(0xEE, 2);
    // Multi-byte values appear low byte first. 1.5f is 0x3FC00000 and ends in C0 3F; the double
    // 1.5 is 0x3FF8000000000000 and ends in F8 3F.
    EXPECT_EQ(bytesOf(out), Bytes({0x81, 0x01, 0x00, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06,
                                   0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0xF8, 0x3F, 0xEE, 0xEE}));
    MemoryInputStream in(out.getData(), out.getDataSize(), false);
    // char may be signed, in which case 0x81 would compare as -127 without the cast.
    EXPECT_EQ(static_cast<uint8_t>(in.readByte()), 0x81);
    EXPECT_TRUE(in.readBool());
    EXPECT_FALSE(in.readBool());
    EXPECT_EQ(in.readShort(), 0x1234);
    EXPECT_EQ(in.readInt(), 0x01020304);
    EXPECT_EQ(in.readInt64(), 0x0102030405060708LL);
    EXPECT_EQ(in.readFloat(), 1.5f);
    EXPECT_EQ(in.readDouble(), 1.5);
    in.skipNextBytes(1);
    EXPECT_EQ(in.getNumBytesRemaining(), 1);
}

namespace {

// Random reads, seeks, peeks and steps back through a buffered stream and
// directly, over random bytes.
void compareWithDirectReads(size_t size, int32_t bufferSize, int steps) {
    // Seeding with the size repeats the same bytes and steps on each run, so a reported step
    // number can be reproduced.
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<char> data(size);
    for (char& c : data) {
        c = static_cast<char>(random());
    }
    // Two separate streams over the same bytes are needed, because the buffered one moves the
    // position of its source ahead of its own.
    MemoryInputStream direct(data.data(), data.size(), false);
    MemoryInputStream source(data.data(), data.size(), false);
    BufferedInputStream buffered(source, bufferSize);
    const auto length = static_cast<int64_t>(size);
    // Values 4 and 5 both reach the default branch, so bulk reads come up twice as often as any
    // other operation.
    std::uniform_int_distribution<int> op(0, 5);
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        switch (op(random)) {
            case 0: {  // seek anywhere, sometimes before the start
                const int64_t to = std::uniform_int_distribution<int64_t>(-10, length)(random);
                direct.setPosition(to);
                buffered.setPosition(to);
                break;
            }
            case 1: {  // step back a little, into the kept tail or before it
                const int64_t back = std::uniform_int_distribution<int64_t>(0, 300)(random);
                // Near the start this goes negative, and both streams have to clamp it to 0 alike.
                direct.setPosition(direct.getPosition() - back);
                buffered.setPosition(buffered.getPosition() - back);
                break;
            }
            case 2: {
                // Taken from the data itself, so the reference position stays put, just as a peek
                // must leave the buffered one. At the end a peek gives 0.
                const char expected = direct.isExhausted() ? 0 : data[static_cast<size_t>(direct.getPosition())];
                ASSERT_EQ(buffered.peekByte(), expected);
                break;
            }
            case 3:
                ASSERT_EQ(buffered.readInt(), direct.readInt());
                break;
            default: {
                // Up to 2500 bytes is more than either buffer holds, so a single read can span
                // several refills or run into the end.
                const int n = std::uniform_int_distribution<int>(0, 2500)(random);
                // The extra byte keeps the vectors non-empty when n is 0, so memcmp still gets
                // valid pointers.
                std::vector<char> a(static_cast<size_t>(n) + 1), b(static_cast<size_t>(n) + 1);
                const int32_t got = buffered.read(a.data(), n);
                ASSERT_EQ(got, direct.read(b.data(), n));
                ASSERT_EQ(std::memcmp(a.data(), b.data(), static_cast<size_t>(got)), 0);
                break;
            }
        }
        // Comparing after each step pins a divergence to the step that caused it. A failed ASSERT
        // leaves this helper, but not the test that called it.
        ASSERT_EQ(buffered.getPosition(), direct.getPosition());
        ASSERT_EQ(buffered.isExhausted(), direct.isExhausted());
    }
}

}  // namespace

TEST(Streams, BufferedStreamMatchesDirectReads) {
    compareWithDirectReads(100000, 1000, 20000);
    // A buffer shorter than the kept tail.
    compareWithDirectReads(100, 10, 2000);

    std::mt19937 random(20240611);
    std::vector<char> data(100000);
    for (char& c : data) {
        c = static_cast<char>(random());
    }
    CountingStream source(data.data(), data.size());
    // A peek in the last 128 buffered bytes keeps them: stepping back over
    // them and reading on needs no repositioning of the source.
    BufferedInputStream fresh(&source, 1000, false);
    fresh.setPosition(50000);
    char chunk[900];
    ASSERT_EQ(fresh.read(chunk, 10), 10);
    ASSERT_EQ(fresh.read(chunk, 900), 900);  // up to 50910 of [50000, 51000)
    // Taken after the initial seek and reads, so just the repositioning caused by the steps below
    // counts.
    const int before = source.repositions;
    // 50910 lies in the last 128 buffered bytes, [50872, 51000).
    EXPECT_EQ(fresh.peekByte(), data[50910]);
    fresh.setPosition(50920);
    // This read runs from 50920 to 51820, past the old buffer end at 51000. It therefore needs
    // both kept bytes and new ones, which the source must deliver by simply reading on.
    ASSERT_EQ(fresh.read(chunk, 900), 900);
    EXPECT_EQ(std::memcmp(chunk, data.data() + 50920, 900), 0);
    EXPECT_EQ(source.repositions, before);
}
