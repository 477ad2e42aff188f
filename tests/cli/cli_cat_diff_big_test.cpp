// pak cat and pak diff on entries of hundreds of MiB in a pak whose address space is far
// smaller (POSIX: the child runs under setrlimit), and cat's faults on standard output.
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

const long long kBigBytes = (320ll << 20) + 4321;  // a last block cut short
const size_t kBlockBytes = 1 << 20;
const rlim_t kAddressSpaceBytes = 64 << 20;
const int kHeaderBytes = 28;

// Block k of the entry: text-like and quick to compress, every block a little different.
void FillBlock(std::string* block, long long k)
{
    static const char kLine[] = "wall 17 texture stone_grey.png light 0.75 spawn goblin at 12, 40\n";
    for (size_t i = 0; i < block->size(); i++)
        (*block)[i] = kLine[i % (sizeof kLine - 1)];
    std::string stamp = "block " + std::to_string(k);
    block->replace(0, stamp.size(), stamp);
}

// Calls take(data, n) on the entry's first `limit` bytes, block by block; with
// last_byte_flipped the entry's very last byte is another one.
template <typename Take>
void EachPiece(long long limit, bool last_byte_flipped, Take take)
{
    std::string block(kBlockBytes, ' ');
    for (long long done = 0, k = 0; done < limit; k++) {
        FillBlock(&block, k);
        size_t n = (size_t)std::min<long long>((long long)kBlockBytes, kBigBytes - done);
        if (last_byte_flipped && done + (long long)n == kBigBytes)
            block[n - 1] ^= 1;
        n = (size_t)std::min<long long>((long long)n, limit - done);
        take(block.data(), n);
        done += (long long)n;
    }
}

uint32_t ContentCrc(long long limit)
{
    uLong crc = crc32(0, Z_NULL, 0);
    EachPiece(limit, false, [&](const char* data, size_t n) { crc = crc32(crc, (const Bytef*)data, (uInt)n); });
    return (uint32_t)crc;
}

// The entry's zlib stream, compressed piece by piece (a few MiB: the text repeats).
std::string CompressedEntry(bool last_byte_flipped)
{
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    std::string out;
    std::vector<unsigned char> buffer(1 << 20);
    auto pump = [&](const char* data, size_t n, int flush) {
        z.next_in = (Bytef*)data;
        z.avail_in = (uInt)n;
        int rc;
        do {
            z.next_out = buffer.data();
            z.avail_out = (uInt)buffer.size();
            rc = deflate(&z, flush);
            out.append((const char*)buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    EachPiece(kBigBytes, last_byte_flipped, [&](const char* data, size_t n) { pump(data, n, Z_NO_FLUSH); });
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// An archive of one compressed entry "big.dat" of size sz whose stored bytes are stream.
std::string BigArchive(const std::string& stream, long long sz)
{
    return CraftArchiveFromRecords({{1, kHeaderBytes, (int32_t)stream.size(), (int32_t)sz, "big.dat"}}, stream);
}

enum OutputTo { kOutputPipe, kOutputClosedPipe, kOutputFullDisk };

// What a limited run left: its exit code, standard output as a count, a checksum and
// its beginning, standard error whole.
struct LimitedRun {
    int exit_code = -1;
    long long out_bytes = 0;
    uint32_t out_crc = 0;
    std::string out_head;  // the first 64 KiB
    std::string err;
};

// Runs pak in folder cwd with its address space capped, standard output going to `to`.
LimitedRun RunPakLimited(const std::vector<std::string>& args, const std::string& cwd, OutputTo to)
{
    std::vector<std::string> strings = PakCommandWords(args);
    std::vector<char*> argv = ArgvOf(strings);
    std::string err_path = cwd + "/stderr.txt";
    int fds[2];
    if (pipe(fds) != 0)
        return LimitedRun{};
    pid_t child = fork();
    if (child == 0) {
        struct rlimit limit = {kAddressSpaceBytes, kAddressSpaceBytes};
        int out = to == kOutputFullDisk ? open("/dev/full", O_WRONLY) : fds[1];
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A closed pipe then fails the write with EPIPE instead of ending pak by the signal.
        if (to == kOutputClosedPipe)
            signal(SIGPIPE, SIG_IGN);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0 ||
            setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(126);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    LimitedRun run;
    uLong crc = crc32(0, Z_NULL, 0);
    if (to == kOutputClosedPipe)
        close(fds[0]);
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; to != kOutputClosedPipe && (n = read(fds[0], buffer.data(), buffer.size())) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        crc = crc32(crc, (const Bytef*)buffer.data(), (uInt)n);
        if (run.out_head.size() < buffer.size())
            run.out_head.append(buffer.data(), std::min((size_t)n, buffer.size() - run.out_head.size()));
        run.out_bytes += n;
    }
    if (to != kOutputClosedPipe)
        close(fds[0]);
    run.out_crc = (uint32_t)crc;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.err = FileExists(err_path) ? ReadBytes(err_path) : "";
    return run;
}

const char kNoLimitHere[] = "the address-space limit does not hold here (an emulator ignores it)";

// The error line of a bad stream: how the reason starts, and the size it names at its end
// (the bytes it got before it failed depend on where the stream broke).
void ExpectBadStreamLine(const std::string& err, const std::string& archive, const std::string& start,
                         const std::string& end)
{
    std::string head = "pak: cannot read entry 'big.dat' of archive '" + archive + "': " + start;
    EXPECT_EQ(err.compare(0, head.size(), head), 0) << err;
    EXPECT_TRUE(EndsWith(err, end + "\n")) << err;
}

TEST(CatBigEntry, StreamsAnEntryFiveTimesLargerThanItsAddressSpace)
{
    if (!AddressSpaceLimitHolds())
        GTEST_SKIP() << kNoLimitHere;
    TempDir dir;
    WriteBytes(dir.Sub("big.pak"), BigArchive(CompressedEntry(false), kBigBytes));
    LimitedRun run = RunPakLimited({"cat", "big.pak", "big.dat"}, dir.path, kOutputPipe);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out_bytes, kBigBytes);
    EXPECT_EQ(run.out_crc, ContentCrc(kBigBytes));
}

TEST(CatBigEntry, StreamBadMidwayLeavesAPrefixWrittenAndFails)
{
    if (!AddressSpaceLimitHolds())
        GTEST_SKIP() << kNoLimitHere;
    const std::string stream = CompressedEntry(false);
    struct BadCase {
        const char* label;
        std::string stored;
        long long sz;
        std::string start, end;  // of the reason
    } cases[] = {
        {"cut short", stream.substr(0, stream.size() / 2), kBigBytes, "is cut short after ",
         " of " + std::to_string(kBigBytes) + " bytes"},
        {"longer than its size", stream, kBigBytes - (100 << 20), "inflates to more than ",
         " bytes, not " + std::to_string(kBigBytes - (100 << 20))},
    };
    TempDir dir;
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(dir.Sub("big.pak"), BigArchive(c.stored, c.sz));
        LimitedRun run = RunPakLimited({"cat", "big.pak", "big.dat"}, dir.path, kOutputPipe);
        EXPECT_EQ(run.exit_code, 1);
        ExpectBadStreamLine(run.err, "big.pak", c.start, c.end);
        EXPECT_GT(run.out_bytes, 50ll << 20);
        EXPECT_LE(run.out_bytes, c.sz);
        EXPECT_EQ(run.out_crc, ContentCrc(run.out_bytes));
    }
}

TEST(DiffBigEntry, ComparesEntriesFiveTimesLargerThanItsAddressSpace)
{
    if (!AddressSpaceLimitHolds())
        GTEST_SKIP() << kNoLimitHere;
    TempDir dir;
    const std::string old_stream = CompressedEntry(false);
    const std::string new_stream = CompressedEntry(true);
    WriteBytes(dir.Sub("old.pak"), BigArchive(old_stream, kBigBytes));
    WriteBytes(dir.Sub("copy.pak"), BigArchive(old_stream, kBigBytes));
    WriteBytes(dir.Sub("new.pak"), BigArchive(new_stream, kBigBytes));

    LimitedRun same = RunPakLimited({"diff", "old.pak", "copy.pak"}, dir.path, kOutputPipe);
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.out_head, "");

    LimitedRun last = RunPakLimited({"diff", "old.pak", "new.pak"}, dir.path, kOutputPipe);
    std::string detail = "content differs";
    if (old_stream.size() != new_stream.size())
        detail += ", stored size " + std::to_string(old_stream.size()) + " -> " + std::to_string(new_stream.size());
    EXPECT_EQ(last.exit_code, 1) << last.err;
    EXPECT_EQ(last.err, "");
    EXPECT_EQ(last.out_head, "~ big.dat  (" + detail + ")\n");

    // Sizes differ, yet the damaged entry is still read through and found bad: trouble.
    WriteBytes(dir.Sub("bad.pak"), BigArchive(old_stream.substr(0, old_stream.size() - 5), kBigBytes - 1));
    LimitedRun bad = RunPakLimited({"diff", "old.pak", "bad.pak"}, dir.path, kOutputPipe);
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.out_head, "");
    ExpectBadStreamLine(bad.err, "bad.pak", "inflates to more than ", " bytes, not " + std::to_string(kBigBytes - 1));
}

// A file of the folder is read alongside its entry, piece by piece, never whole.
TEST(DiffBigEntry, ComparesAFolderFileFiveTimesLargerThanItsAddressSpace)
{
    if (!AddressSpaceLimitHolds())
        GTEST_SKIP() << kNoLimitHere;
    TempDir dir;
    const std::string stream = CompressedEntry(false);
    WriteBytes(dir.Sub("big.pak"),
               CraftArchiveFromRecords({{1, kHeaderBytes, (int32_t)stream.size(), (int32_t)kBigBytes, "big\\big.dat"}},
                                       stream));
    MakeFolders(dir.Sub("big"));
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "last byte changed" : "same bytes");
        FILE* file = fopen(dir.Sub("big/big.dat").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EachPiece(kBigBytes, flipped, [&](const char* data, size_t n) { fwrite(data, 1, n, file); });
        ASSERT_EQ(fclose(file), 0);
        LimitedRun run = RunPakLimited({"diff", "big.pak", "big"}, dir.path, kOutputPipe);
        EXPECT_EQ(run.exit_code, flipped ? 1 : 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out_head, flipped ? "~ big\\big.dat  (content differs)\n" : "");
    }
}

TEST(CatOutputFault, FailedWritesToStandardOutputAreReported)
{
    const struct {
        OutputTo to;
        const char* reason;
    } cases[] = {
        {kOutputFullDisk, "No space left on device"},
        {kOutputClosedPipe, "Broken pipe"},
    };
    TempDir dir;
    // Larger than a pipe's buffer, smaller than a piece.
    WriteBytes(dir.Sub("game.pak"), CraftArchive({{"data\\level.txt", RandomBytes(200000, 3), true}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        LimitedRun run = RunPakLimited({"cat", "game.pak", "data/level.txt"}, dir.path, c.to);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, std::string("pak: cannot write to standard output: ") + c.reason + "\n");
    }
}

}  // namespace
#endif
