// Sizes an archive declares but cannot back: each fails before anything is allocated, so a
// tiny archive never makes the unpack reserve gigabytes; genuine extremes still unpack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/packing/packer.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

// An unpack that reserves more address space than this has believed a lie: every case
// here declares about 2 GB, and a genuine unpack of them needs a few megabytes at most.
const long long kMaxGrowthKb = 512 * 1024;

struct UnpackOutcome {
    int result = -1;
    std::string log;
    long long growth_kb = 0;  // growth of the peak address space during the unpack
    bool measured = false;
};

#if defined(__linux__)
long long PeakAddressSpaceKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "VmPeak:") == 0)
            return std::stoll(line.substr(7));
    }
    return -1;
}

// Runs the unpack in a child process, whose peak address space starts afresh at the fork,
// and reads back its result, its log and how far that peak grew.
UnpackOutcome UnpackInChild(const std::string& archive, const std::string& out, int threads)
{
    UnpackOutcome outcome;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return outcome;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        std::string report;
        {
            ReportCapture capture;
            long long before = PeakAddressSpaceKb();
            int result = chdir(out.c_str()) == 0 ? UnpackWithThreads(threads, archive.c_str()) : -2;
            long long after = PeakAddressSpaceKb();
            report = std::to_string(result) + "\n" + std::to_string(after - before) + "\n" + capture.log;
        }
        for (size_t at = 0; at < report.size();) {
            ssize_t n = write(pipe_ends[1], report.data() + at, report.size() - at);
            if (n <= 0)
                break;
            at += (size_t)n;
        }
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string report;
    char buffer[4096];
    pollfd waiting = {pipe_ends[0], POLLIN, 0};
    while (poll(&waiting, 1, 60000) > 0) {
        ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        report.append(buffer, (size_t)n);
    }
    close(pipe_ends[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);  // it hung: the report stays incomplete and the case fails
        waitpid(child, &status, 0);
    }
    size_t first = report.find('\n'), second = first == std::string::npos ? first : report.find('\n', first + 1);
    if (second == std::string::npos)
        return outcome;
    outcome.result = std::stoi(report.substr(0, first));
    outcome.growth_kb = std::stoll(report.substr(first + 1, second - first - 1));
    outcome.log = report.substr(second + 1);
    outcome.measured = true;
    return outcome;
}
#endif

// The unpack of archive (written to dir/in.pak) into dir/out: measured in a child where
// the host allows, in this process otherwise.
UnpackOutcome UnpackMeasured(const TempDir& dir, const std::string& archive, int threads)
{
    WriteBytes(dir.Sub("in.pak"), archive);
    MakeFolders(dir.Sub("out"));
#if defined(__linux__)
    return UnpackInChild(dir.Sub("in.pak"), dir.Sub("out"), threads);
#else
    UnpackOutcome outcome;
    ReportCapture capture;
    CurrentDirGuard in_out(dir.Sub("out"));
    outcome.result = UnpackWithThreads(threads, dir.Sub("in.pak").c_str());
    outcome.log = capture.log;
    return outcome;
#endif
}

std::string EntryLog(const std::string& bad_name, int written)
{
    return "\r\nfine.txt  .....  ok\r\n" + bad_name + "  .....  FAILED\r\n\r\ndone: 2 files.\r\nsize: " +
           std::to_string(written) + " (0.00MB) written.\r\n\r\n1 errors found!\r\n";
}

struct EntryCase {
    const char* what;
    uint32_t flags;
    int32_t ofs;
    int32_t szc;
    int32_t sz;
};

// The data region holds "fine" (4 bytes at 28) and then a 10-byte zlib stream at 32.
std::string ArchiveWithLie(const EntryCase& c, const std::string& stream)
{
    return CraftArchiveFromRecords({{0, 28, 4, 4, "fine.txt"}, {c.flags, c.ofs, c.szc, c.sz, "lie.txt"}},
                                   "fine" + stream);
}

TEST(DeclaredSizes, EntryLiesFailTheEntryWithoutAllocating)
{
    std::string stream = ZlibCompress("0123456789");  // 18 bytes
    const int32_t n = (int32_t)stream.size();
    const EntryCase cases[] = {
        {"stored data far beyond the end", 0, 32, 2000000000, 2000000000},
        {"compressed data far beyond the end", 1, 32, 2000000000, 2000000000},
        {"offset beyond the end", 0, 1 << 30, 4, 4},
        {"offset and length that wrap 32 bits", 0, 0x7FFFFFF0, 0x7FFFFFF0, 16},
        {"inflated size past any DEFLATE ratio", 1, 32, n, 2000000000},
        {"inflated size one past the bound", 1, 32, n, 1032 * n + 65},
        {"largest sizes", 1, 32, 0x7FFFFFFF, 0x7FFFFFFF},
        {"negative offset", 0, -1, n, n},
        {"negative stored length", 0, 32, -1, 5},
        {"negative compressed length", 1, 32, -100, 10},
        {"negative size", 1, 32, n, -2000000000},
        {"negative size of stored data", 0, 32, n, -1},
    };
    for (const EntryCase& c : cases) {
        for (int threads : {1, 2}) {
            TempDir dir;
            UnpackOutcome outcome = UnpackMeasured(dir, ArchiveWithLie(c, stream), threads);
            EXPECT_EQ(outcome.result, 0) << c.what;
            EXPECT_EQ(outcome.log, EntryLog("lie.txt", 4)) << c.what;
            EXPECT_LT(outcome.growth_kb, kMaxGrowthKb) << c.what << ": the unpack reserved that much";
            EXPECT_EQ(ReadBytes(dir.Sub("out/fine.txt")), "fine") << c.what;
        }
    }
}

// An archive whose second record's data runs from offset 32 to `past_end` bytes beyond the
// archive's last byte (0: exactly to it). The FAT's length depends on the record, so the
// size is settled by a few rounds.
std::string ArchiveWithDataEnding(int past_end)
{
    int32_t szc = 100;
    for (int round = 0; round < 20; round++) {
        std::string archive = CraftArchiveFromRecords({{0, 28, 4, 4, "fine.txt"}, {0, 32, szc, szc, "edge.txt"}},
                                                      "fine" + std::string(18, 'e'));
        int32_t wanted = (int32_t)archive.size() + past_end - 32;
        if (wanted == szc)
            return archive;
        szc = wanted;
    }
    return "";
}

TEST(DeclaredSizes, DataMayEndAtTheLastByteButNotOnePast)
{
    std::string exact = ArchiveWithDataEnding(0), past = ArchiveWithDataEnding(1);
    ASSERT_FALSE(exact.empty() || past.empty());
    TempDir dir;
    UnpackOutcome outcome = UnpackMeasured(dir, exact, 1);
    EXPECT_EQ(outcome.result, 1) << outcome.log;
    EXPECT_EQ(ReadBytes(dir.Sub("out/edge.txt")), exact.substr(32));
    TempDir dir_past;
    outcome = UnpackMeasured(dir_past, past, 1);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.log, EntryLog("edge.txt", 4));
}

struct FatCase {
    const char* what;
    int32_t file_count;
    int32_t fat_offset;  // 0: right after the data
    int32_t fat_packed_size;  // 0: the real one
    int32_t fat_size;  // 0: the real one
};

TEST(DeclaredSizes, FatLiesBreakTheFatWithoutAllocating)
{
    std::string fat = EncodeFat({{0, 28, 4, 4, "fine.txt"}, {0, 28, 4, 4, "also.txt"}});
    std::string packed = ZlibCompress(fat);
    const int32_t p = (int32_t)packed.size(), f = (int32_t)fat.size();
    const FatCase cases[] = {
        {"packed FAT far beyond the end", 2, 0, 2000000000, 0},
        {"packed FAT one byte beyond the end", 2, 0, p + 1, 0},
        {"FAT offset beyond the end", 2, 1 << 30, 0, 0},
        {"FAT offset and length that wrap 32 bits", 2, 0x7FFFFFF0, 0x20, 0},
        {"unpacked FAT past any DEFLATE ratio", 2, 0, 0, 2000000000},
        {"unpacked FAT one past the bound", 2, 0, 0, 1032 * p + 65},
        {"more records than the FAT can hold", 100000000, 0, 0, 0},
        {"one record more than the FAT can hold", f / 18 + 1, 0, 0, 0},
        {"largest sizes", 2, 0, 0x7FFFFFFF, 0x7FFFFFFF},
        {"negative record count", -1, 0, 0, 0},
        {"negative FAT offset", 2, -28, 0, 0},
        {"negative packed FAT size", 2, 0, -1, 0},
        {"negative unpacked FAT size", 2, 0, 0, -1},
    };
    for (const FatCase& c : cases) {
        std::string data = "fine";
        std::string archive = EncodeHeaderBytes(2, c.file_count, c.fat_offset ? c.fat_offset : 28 + 4,
                                                c.fat_packed_size ? c.fat_packed_size : p, c.fat_size ? c.fat_size : f,
                                                ByteSum(packed)) +
                              data + packed;
        TempDir dir;
        UnpackOutcome outcome = UnpackMeasured(dir, archive, 1);
        EXPECT_EQ(outcome.result, 0) << c.what;
        EXPECT_EQ(outcome.log, "ERROR: broken FAT.\r\n") << c.what;
        EXPECT_LT(outcome.growth_kb, kMaxGrowthKb) << c.what << ": the unpack reserved that much";
        EXPECT_EQ(ListTree(dir.Sub("out")), std::vector<std::string>()) << c.what;
    }
}

// The bounds must not refuse what a real zlib stream or a full FAT can be.
TEST(DeclaredSizes, GenuineExtremesStillUnpack)
{
    // Zeros compress about as far as DEFLATE goes (close to 1032 to 1).
    std::string zeros(4 << 20, '\0');
    std::string zlib9 = ZlibCompress(zeros, 9);
    std::string archive = CraftArchiveFromRecords(
        {{1, 28, (int32_t)zlib9.size(), (int32_t)zeros.size(), "z\\zlib9.bin"}}, zlib9);
    TempDir dir;
    UnpackOutcome outcome = UnpackMeasured(dir, archive, 1);
    EXPECT_EQ(outcome.result, 1) << outcome.log;
    EXPECT_EQ(ReadBytes(dir.Sub("out/z/zlib9.bin")), zeros);

    // One-letter names make 18-byte records: the FAT holds exactly fat_size / 18 of them.
    std::vector<CraftFile> letters;
    for (char c = 'a'; c <= 'z'; c++)
        letters.push_back({std::string(1, c), std::string(1, c), false});
    TempDir full;
    outcome = UnpackMeasured(full, CraftArchive(letters), 2);
    EXPECT_EQ(outcome.result, 1) << outcome.log;
    EXPECT_EQ(ListTree(full.Sub("out")).size(), 26u);
}

// What the packer itself writes for highly compressible data stays within the bound.
TEST(DeclaredSizes, PackedZerosUnpack)
{
    TempDir dir;
    WriteBytes(dir.Sub("src/zeros.bin"), std::string(8 << 20, '\0'));
    {
        ReportCapture capture;
        CurrentDirGuard in_dir(dir.path);
        ASSERT_EQ(PackFolder("src", "zeros.pak", "", nullptr), 1) << capture.log;
    }
    std::string archive = ReadBytes(dir.Sub("zeros.pak"));
    TempDir out;
    UnpackOutcome outcome = UnpackMeasured(out, archive, 1);
    EXPECT_EQ(outcome.result, 1) << outcome.log;
    EXPECT_EQ(ReadBytes(out.Sub("out/src/zeros.bin")).size(), 8u << 20);
}

}  // namespace
