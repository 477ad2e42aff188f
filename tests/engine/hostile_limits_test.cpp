// Hostile archives and trees cost bounded time and memory: deep names, FATs that memory
// cannot hold, an entry that finds no memory, links that branch, excluded folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/reading/archive_check.h"
#include "engine/packing/folder_scan.h"
#include "engine/platform/file_system.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// An entry whose buffers find no memory fails alone, with the line of any failed entry;
// the other entries of its folder (one worker's run) are still written.
TEST(HostileLimits, EntryWithoutMemoryFailsAloneAndTheRunGoesOn)
{
    std::vector<CraftFile> files;
    for (int i = 1; i <= 6; i++)
        files.push_back({"d\\" + std::to_string(i) + ".txt", "entry " + std::to_string(i), i % 2 == 0});
    for (int threads : {1, 2}) {
        for (int nth : {1, 3, 6}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", entry " + std::to_string(nth));
            TempDir dir;
            WriteBytes(dir.Sub("in.pak"), CraftArchive(files));
            MakeFolders(dir.Sub("out"));
            FileFaultScope faults;
            ArmFileFault(kFileOpEntryMemory, nth);
            ReportCapture capture;
            int result;
            {
                CurrentDirGuard in_out(dir.Sub("out"));
                result = UnpackWithThreads(threads, dir.Sub("in.pak").c_str());
            }
            EXPECT_EQ(result, 0);
            std::vector<UnpackLine> lines;
            std::vector<std::string> tree;
            for (int i = 1; i <= 6; i++) {
                lines.push_back({files[(size_t)i - 1].name, i != nth});
                if (i != nth)
                    tree.push_back("out/d/" + std::to_string(i) + ".txt");
            }
            EXPECT_EQ(capture.log, UnpackLog(lines, 7 * 5));
            tree.push_back("out/d/");
            tree.push_back("out/");
            tree.push_back("in.pak");
            std::sort(tree.begin(), tree.end());
            EXPECT_EQ(ListTree(dir.path), tree);
        }
    }
}

// When even the text of the reason finds no memory, every FAILED line still has its reason
// after it, made from text that needs none.
TEST(HostileLimits, EveryEntryWithoutMemoryHasItsReason)
{
    std::vector<CraftFile> files;
    for (int i = 1; i <= 6; i++)
        files.push_back({"d\\" + std::to_string(i) + ".txt", "entry " + std::to_string(i), i % 2 == 0});
    for (int threads : {1, 2}) {
        for (int nth : {1, 3, 5}) {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", entry " + std::to_string(nth));
            TempDir dir;
            WriteBytes(dir.Sub("in.pak"), CraftArchive(files));
            MakeFolders(dir.Sub("out"));
            FileFaultScope faults;
            // The entry's buffers, and the text of its reason after them.
            ArmFileFault(kFileOpEntryMemory, nth, 2);
            ReportCapture capture;
            int result;
            {
                CurrentDirGuard in_out(dir.Sub("out"));
                result = UnpackWithThreads(threads, dir.Sub("in.pak").c_str());
            }
            EXPECT_EQ(result, 0);
            std::vector<std::string> failed;
            for (const CraftFile& file : files)
                if (capture.log.find(file.name + "  .....  FAILED\r\n") != std::string::npos)
                    failed.push_back(file.name);
            ASSERT_FALSE(failed.empty()) << capture.log;
            ASSERT_EQ(capture.warnings.size(), failed.size()) << capture.log;
            for (size_t k = 0; k < failed.size(); k++) {
                std::string host = "d" + std::string(1, kHostSeparator) + failed[k].substr(2);
                EXPECT_EQ(capture.warnings[k], "cannot unpack '" + host + "': out of memory");
            }
        }
    }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)

// What a child process did under a capped address space: its exit (the step's result, or
// 128 + the signal that ended it) and its log.
struct CappedRun {
    int status = -1;
    std::string log;
};

// Runs step in a child whose address space is capped at cap_bytes, in folder.
CappedRun RunCapped(const std::string& folder, long long cap_bytes, int (*step)(const std::string& archive),
                    const std::string& archive)
{
    CappedRun run;
    int ends[2];
    if (pipe(ends) != 0)
        return run;
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        std::string log;
        int result = 3;
        {
            ReportCapture capture;
            struct rlimit limit = {(rlim_t)cap_bytes, (rlim_t)cap_bytes};
            if (setrlimit(RLIMIT_AS, &limit) == 0 && chdir(folder.c_str()) == 0)
                result = step(archive);
            log = capture.log;
        }
        for (size_t at = 0; at < log.size();) {
            ssize_t n = write(ends[1], log.data() + at, log.size() - at);
            if (n <= 0)
                break;
            at += (size_t)n;
        }
        _exit(result);
    }
    close(ends[1]);
    char buffer[4096];
    pollfd waiting = {ends[0], POLLIN, 0};
    while (poll(&waiting, 1, 120000) > 0) {
        ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.log.append(buffer, (size_t)n);
    }
    close(ends[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);  // it hung: the case fails on its status
        waitpid(child, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

int UnpackStep(const std::string& archive)
{
    return UnpackWithThreads(2, archive.c_str());
}

int VerifyStep(const std::string& archive)
{
    return VerifyArchive(archive.c_str(), nullptr, ProcessSink());
}

// Where every path part costs work that grows with the depth, a name of 40 KB takes
// gigabytes and minutes; it must take about what its bytes do.
const long long kDeepNameCap = 256ll << 20;

struct DeepCase {
    const char* what;
    std::string name;
};

std::string Repeated(const std::string& part, int times)
{
    std::string text;
    text.reserve(part.size() * (size_t)times);
    for (int i = 0; i < times; i++)
        text += part;
    return text;
}

TEST(HostileLimits, DeepNamesCostWhatTheirBytesDo)
{
    const DeepCase cases[] = {
        {"20,000 folders", Repeated("a\\", 20000) + "a"},
        {"20,000 folders with slashes", Repeated("b/", 20000) + "b"},
        {"dot components", "d\\" + Repeated(".\\", 20000) + "f"},
        {"empty components", "e" + Repeated("\\", 40000) + "f"},
    };
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.Sub("in.pak"), CraftArchive({{c.name, "", false}, {"after.txt", "after", true}}));
        MakeFolders(dir.Sub("out"));
        // The host takes no path this long: the entry fails, the next one is written.
        CappedRun unpack = RunCapped(dir.Sub("out"), kDeepNameCap, UnpackStep, dir.Sub("in.pak"));
        EXPECT_EQ(unpack.status, 0);  // the engine's result: an entry failed
        EXPECT_EQ(unpack.log, UnpackLog({{c.name, false}, {"after.txt", true}}, 5));
        EXPECT_TRUE(FileExists(dir.Sub("out/after.txt")));
        CappedRun verify = RunCapped(dir.path, kDeepNameCap, VerifyStep, dir.Sub("in.pak"));
        EXPECT_LT(verify.status, 2) << "verify ended by signal " << verify.status - 128;
        EXPECT_EQ(verify.log.find("out of memory"), std::string::npos);
        fs::remove_all(dir.Sub("out"));
    }
}

// A FAT that is sound but needs more memory than there is: said plainly, not called
// broken, by unpack and verify alike, and neither aborts.
TEST(HostileLimits, FatBeyondMemoryIsSaidToBeOutOfMemory)
{
    // Without a binding cap (under an emulator) the FAT fits and there is nothing to see.
    if (!AddressSpaceLimitHolds())
        GTEST_SKIP() << "an address-space limit does not bind here";
    const int32_t count = 4000000;
    std::string fat = Repeated(EncodeFat({{0, 28, 0, 0, "a"}}), count);
    std::string packed = ZlibCompress(fat, 9);
    TempDir dir;
    WriteBytes(dir.Sub("in.pak"), AssembleArchive(2, count, "", packed, (int32_t)fat.size()));
    fat = std::string();
    MakeFolders(dir.Sub("out"));
    const std::string line = "ERROR: out of memory for the FAT (4000000 entries, 72000000 bytes).\r\n";
    for (int (*step)(const std::string&) : {UnpackStep, VerifyStep}) {
        CappedRun run = RunCapped(dir.Sub("out"), 192ll << 20, step, dir.Sub("in.pak"));
        EXPECT_EQ(run.status, 0);  // the engine's result, not a signal
        EXPECT_EQ(run.log, line);
    }
    EXPECT_EQ(ListTree(dir.Sub("out")), std::vector<std::string>());
}

// A scan's result and what it reported.
struct Scanned {
    int result = -1;
    int32_t count = 0;
    std::vector<std::string> names;
    std::string stopped;
    std::vector<std::string> warnings;
};

Scanned ScanIn(const std::string& cwd, int64_t max_entries, const std::vector<std::string>& excludes = {},
               std::vector<int>* exclude_hits = nullptr)
{
    Scanned scanned;
    EntryTable table = {};
    TableRelease release = {&table};
    NoCompressList list = {};
    ScanContext scan;
    scan.table = &table;
    scan.no_compress = &list;
    scan.max_entries = max_entries;
    scan.excludes = excludes;
    ReportCapture capture;
    scan.sink = ProcessSink();
    CurrentDirGuard in(cwd);
    scanned.result = CollectEntries("data\\", &scan);
    scanned.count = table.count;
    for (int32_t i = 0; i < table.count; i++)
        scanned.names.push_back(table.entries[i].name);
    scanned.stopped = scan.stopped;
    scanned.warnings = capture.warnings;
    if (exclude_hits)
        *exclude_hits = scan.exclude_hits;
    return scanned;
}

// data and folders l1..l<depth>, each holding two links to the next (and, with files, a
// file): followed blindly, 2^depth paths.
void MakeBranchingLinks(const TempDir& dir, int depth, bool with_files)
{
    for (int level = 0; level <= depth; level++) {
        std::string folder = level ? "l" + std::to_string(level) : "data";
        MakeFolders(dir.Sub(folder));
        if (with_files || level == 0)
            WriteBytes(dir.Sub(folder + "/f.txt"), "f");
        if (level == depth)
            continue;
        std::string next = "../l" + std::to_string(level + 1);
        fs::create_directory_symlink(next, dir.Sub(folder + "/a"));
        fs::create_directory_symlink(next, dir.Sub(folder + "/b"));
    }
}

TEST(HostileLimits, BranchingLinksWithoutFilesAreWalkedOnce)
{
    TempDir dir;
    MakeBranchingLinks(dir, 40, false);
    Scanned scanned = ScanIn(dir.path, kMaxIndexEntries);
    EXPECT_EQ(scanned.result, 1);
    EXPECT_EQ(scanned.names, std::vector<std::string>{"data\\f.txt"});
    EXPECT_EQ(scanned.stopped, "");
}

TEST(HostileLimits, BranchingLinksStopAtWhatOneIndexHolds)
{
    TempDir dir;
    MakeBranchingLinks(dir, 40, true);
    Scanned scanned = ScanIn(dir.path, 1000);
    EXPECT_EQ(scanned.result, 0);
    EXPECT_EQ(scanned.count, 1000);
    EXPECT_EQ(scanned.stopped.rfind("too many files for one PAK archive: more than 1000 files (stopped at 'data/a/", 0),
              0u)
        << scanned.stopped;
    EXPECT_TRUE(EndsWith(scanned.stopped, "; folders reached through several links are packed once for each"))
        << scanned.stopped;
    // The first folder reached again: l40, through the b link of l39.
    ASSERT_FALSE(scanned.warnings.empty());
    std::string a39 = "data" + Repeated("/a", 39);
    EXPECT_EQ(scanned.warnings[0],
              "linked folder '" + a39 + "/b': it leads to '" + a39 + "/a', packed already: packing it again under "
              "this name");
}

TEST(HostileLimits, ExcludedFolderIsNeverOpened)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    WriteBytes(dir.Sub("data/.git/config"), "git");
    // A folder under .git that cannot be listed (its path is longer than the host takes).
    std::string component(200, 'd');
    {
        CurrentDirGuard cd(dir.Sub("data/.git"));
        for (int depth = 0; depth < 24; depth++) {
            ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
            ASSERT_EQ(chdir(component.c_str()), 0);
        }
    }
    // ".git" takes the folder and would take every name below it: one hit says that nothing
    // in it was looked at.
    std::vector<int> hits;
    Scanned scanned = ScanIn(dir.path, kMaxIndexEntries, {".git"}, &hits);
    EXPECT_EQ(scanned.result, 1);
    EXPECT_EQ(scanned.names, std::vector<std::string>{"data\\a.txt"});
    EXPECT_EQ(scanned.warnings, std::vector<std::string>());
    EXPECT_EQ(hits, std::vector<int>{1});
    CurrentDirGuard cd(dir.Sub("data/.git"));
    fs::remove_all(component);
}

#endif

}  // namespace
