// Reading one entry piece by piece: the bytes of a whole read, and the verdict and reason
// on every bad entry, sticking once given; read faults through the file seam.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/reading/entry_reader.h"
#include "engine/platform/file_system.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"

namespace {

// Drain's reason is matched against these from its first character only, so what follows, such as
// the byte counts after "inflates to ", is left unchecked.
const char kOutside[] = "data lies outside the archive";
const char kNotItsSize[] = "does not inflate to its size";
const char kCutShort[] = "is cut short after ";
const char kInflatesTo[] = "inflates to ";
const char kDamaged[] = "its zlib data is damaged";

// Half text, half noise in 4 KiB runs: the compressed stream spans several input pieces.
std::string Content()
{
    std::string noise = RandomBytes(700 * 1024, 7);
    std::string out;
    // Even passes add 4096 times 'm' or 'p', odd passes the next 4 KiB of noise. 325 passes give
    // exactly 1,331,200 bytes, and the last noise run starts at 161 * 4096 = 659,456, inside the
    // 716,800 bytes of noise, so no stretch of it is used twice.
    for (size_t i = 0; out.size() < 1300 * 1024; i++)
        out += i % 2 ? noise.substr((i / 2 * 4096) % noise.size(), 4096) : std::string(4096, "map "[i % 4]);
    return out;
}

// What reading an entry to its end gave: the bytes that came, and the verdict.
struct Drained {
    bool opened = false;
    bool ok = false;
    std::string bytes;
    std::string reason;
    EntryFault fault = kEntrySound;
};

// Reads on even when opening fails: the first piece must then be refused too, and that is where
// the reason and fault of such an entry are picked up.
Drained Drain(const std::string& path, const Entry& entry)
{
    Drained result;
    FILE* file = OpenFile(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    // EXPECT_NE does not end the function, and an ASSERT cannot stand in one that returns a value.
    if (!file)
        return result;
    long long length = FileLength(file);
    EntryStream stream;
    EntryStreamHolder hold(&stream);
    result.opened = OpenEntryStream(&stream, file, length, &entry) != 0;
    for (;;) {
        const uint8_t* piece = nullptr;
        // A value no read leaves at the end or on failure, so the checks for 0 below show that the
        // call itself set it.
        size_t n = 99;
        if (!ReadEntryPiece(&stream, &piece, &n)) {
            result.reason = stream.reason;
            result.fault = stream.fault;
            EXPECT_EQ(n, 0u);
            // A bad entry stays bad.
            EXPECT_EQ(ReadEntryPiece(&stream, &piece, &n), 0);
            EXPECT_EQ(stream.reason, result.reason);
            break;
        }
        // Success with no bytes is the end of the entry; a failure is told by the return value
        // alone.
        if (n == 0) {
            result.ok = true;
            break;
        }
        EXPECT_LE(n, kInflateOutputBytes);
        result.bytes.append((const char*)piece, n);
    }
    fclose(file);
    return result;
}

// Takes wide numbers to spare the callers casts, but each must fit an int32_t. The entry's other
// fields stay zero.
Entry MakeEntry(uint32_t flags, long long ofs, long long szc, long long sz)
{
    Entry entry{};
    entry.flags = flags;
    entry.ofs = (int32_t)ofs;
    entry.szc = (int32_t)szc;
    entry.sz = (int32_t)sz;
    return entry;
}

struct StreamCase {
    const char* label;
    std::string file;  // the archive's bytes; the entry starts at 5
    Entry entry;
    bool opens;
    const char* reason;  // how the reason starts; null: reads whole to the content
    bool sound_prefix;   // the bytes before the fault are the content's (not so for a
                         // damaged stream, caught only by its checksum at the end)
};

TEST(EntryStream, GivesTheWholeEntryOrTheReasonItIsBad)
{
    const std::string content = Content();
    const std::string z = ZlibCompress(content);
    const long long n = (long long)content.size();
    const long long zn = (long long)z.size();
    std::string flipped = z;
    flipped[z.size() / 2] ^= 0x55;
    const std::string lead = "PAK..";
    // Cases that do not open are decided by the entry's numbers and the file's length; those that
    // open and then fail show it only in their data. The compressed data ends at 5 + zn, so a
    // stored size of zn + 1 is one byte too many, while zn + 4 just takes in "tail".
    const StreamCase cases[] = {
        {"stored", lead + content, MakeEntry(0, 5, n, n), true, nullptr, true},
        {"compressed", lead + z, MakeEntry(1, 5, zn, n), true, nullptr, true},
        {"compressed, bytes after the stream's end", lead + z + "tail", MakeEntry(1, 5, zn + 4, n), true, nullptr, true},
        {"empty, past the archive's end", lead, MakeEntry(1, 1 << 20, 0, 0), true, nullptr, true},
        {"empty, before the archive's start", lead, MakeEntry(1, -9, 0, 0), false, kOutside, true},
        {"a negative size", lead + z, MakeEntry(0, 5, 3, -3), false, "size field is negative", true},
        {"a negative stored size", lead + z, MakeEntry(0, 5, -3, 3), false, "stored size field is negative", true},
        {"empty, a negative stored size", lead + z, MakeEntry(0, 5, -3, 0), true, nullptr, true},
        {"past the archive's end", lead + z, MakeEntry(1, 5, zn + 1, n), false, kOutside, true},
        {"before the archive's start", lead + z, MakeEntry(0, -1, 3, 3), false, kOutside, true},
        {"stored size 0 for data", lead + z, MakeEntry(0, 5, 0, 3), false, kOutside, true},
        {"a size the stored bytes cannot give", lead + z, MakeEntry(1, 5, 10, INT_MAX), false, kNotItsSize, true},
        {"cut short", lead + z.substr(0, z.size() / 2), MakeEntry(1, 5, zn / 2, n), true, kCutShort, true},
        {"longer than its size", lead + z, MakeEntry(1, 5, zn, n - 1), true, kInflatesTo, true},
        {"shorter than its size", lead + z, MakeEntry(1, 5, zn, n + 1), true, kInflatesTo, true},
        {"invalid midway", lead + flipped, MakeEntry(1, 5, zn, n), true, kDamaged, false},
    };
    TempDir dir;
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(dir.Sub("a.pak"), c.file);
        Drained got = Drain(dir.Sub("a.pak"), c.entry);
        EXPECT_EQ(got.opened, c.opens);
        if (!c.reason) {
            EXPECT_TRUE(got.ok);
            // Compared inside EXPECT_TRUE so that a mismatch prints a length and not a megabyte of
            // content.
            EXPECT_TRUE(got.bytes == (c.entry.sz ? content : "")) << got.bytes.size();
            continue;
        }
        EXPECT_FALSE(got.ok);
        EXPECT_EQ(got.fault, kEntryBad);
        EXPECT_EQ(got.reason.rfind(c.reason, 0), 0u) << got.reason;
        // With a size of n + 1 the stream still inflates to all n bytes, so this holds only if the
        // reader keeps back the piece in which the mismatch shows.
        EXPECT_LT(got.bytes.size(), content.size());
        if (c.sound_prefix) {
            EXPECT_TRUE(got.bytes == content.substr(0, got.bytes.size()));
        }
    }
}

// A failed read says nothing about the entry itself, so the fault must differ from the kEntryBad
// of the cases above.
TEST(EntryStream, ReadFaultMidwayIsUnreadable)
{
    FileFaultScope faults;
    const std::string content = Content();
    const std::string z = ZlibCompress(content);
    const long long n = (long long)content.size();
    struct FaultCase {
        const char* label;
        std::string file;
        Entry entry;
    } cases[] = {
        {"stored", content, MakeEntry(0, 0, n, n)},
        {"compressed", z, MakeEntry(1, 0, (long long)z.size(), n)},
    };
    TempDir dir;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(dir.Sub("a.pak"), c.file);
        for (int nth : {1, 2}) {
            // Only the nth read fails and later ones would work again, so Drain's repeated call
            // proves that the verdict is remembered and not found anew.
            ArmFileFault(kFileOpRead, nth);
            Drained got = Drain(dir.Sub("a.pak"), c.entry);
            EXPECT_EQ(FileFaultsFired(kFileOpRead), 1);
            EXPECT_TRUE(got.opened);
            EXPECT_FALSE(got.ok);
            EXPECT_EQ(got.fault, kEntryUnreadable);
            EXPECT_FALSE(got.reason.empty());
            // Failing the first read leaves nothing; failing the second must leave what the first
            // one gave. This needs content too long for a single read.
            EXPECT_EQ(got.bytes.empty(), nth == 1);
            EXPECT_TRUE(got.bytes == content.substr(0, got.bytes.size()));
            ClearFileFaults();
        }
    }
}

}  // namespace
