// An unpack killed at any moment leaves each file it was replacing either as it was or
// complete with the entry's bytes, never cut short (POSIX: the run is a forked child).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstring>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

#include "engine/platform/file_replace.h"
#include "engine/unpacking/unpacker.h"
#include "engine/platform/temp_files.h"
#include "support/test_support.h"

namespace {

std::string Pattern(size_t length, unsigned seed)
{
    std::string text(length, '\0');
    std::minstd_rand next(seed);
    for (size_t i = 0; i < length; i++)
        text[i] = (char)('a' + next() % 20);  // compresses, but not to nothing
    return text;
}

// Unpacks in a child and kills it after delay_us; returns once the child is gone.
void UnpackAndKill(const std::string& out, const std::string& archive, int threads, long delay_us)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReportSink none = {};
        SetReportSink(&none);
        if (chdir(out.c_str()) != 0)
            _exit(3);
        _exit(UnpackWithThreads(threads, archive.c_str()) ? 0 : 1);
    }
    if (delay_us > 0)
        usleep((useconds_t)delay_us);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

TEST(UnpackKill, FilesBeingReplacedStayWholeWhenTheRunIsKilled)
{
    const char* env = getenv("PAK_KILL_SWEEP_RUNS");
    int runs = env ? atoi(env) : 20;
    TempDir dir;
    std::string old_big = Pattern(3 << 20, 1), new_big = Pattern(5 << 20, 2);
    std::string old_small = "the earlier small file", new_small = Pattern(70000, 3);
    WriteBytes(dir.Sub("in.pak"), CraftArchive({{"d\\big.bin", new_big, true},
                                                {"d\\small.txt", new_small, false},
                                                {"d\\big.bin", new_big, false}}));
    MakeFolders(dir.Sub("out/d"));
    // How long a whole run takes: the kills land anywhere from its start to past its end.
    auto start = std::chrono::steady_clock::now();
    {
        ReportCapture quiet;
        CurrentDirGuard cd(dir.Sub("out"));
        ReleaseEntryTable();
        ASSERT_EQ(UnpackArchive(dir.Sub("in.pak").c_str()), 1);
    }
    long whole_us = (long)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    std::mt19937 random(12345);
    int intact = 0, kept_old = 0, got_new = 0, leftovers = 0;
    for (int run = 0; run < runs; run++) {
        WriteBytes(dir.Sub("out/d/big.bin"), old_big);
        WriteBytes(dir.Sub("out/d/small.txt"), old_small);
        UnpackAndKill(dir.Sub("out"), dir.Sub("in.pak"), 1 + run % 2, (long)(random() % (unsigned long)(whole_us * 3 / 2 + 1)));
        std::string big = ReadBytes(dir.Sub("out/d/big.bin")), small = ReadBytes(dir.Sub("out/d/small.txt"));
        bool big_whole = big == old_big || big == new_big, small_whole = small == old_small || small == new_small;
        EXPECT_TRUE(big_whole) << "run " << run << ": big.bin holds " << big.size() << " bytes";
        EXPECT_TRUE(small_whole) << "run " << run << ": small.txt holds " << small.size() << " bytes";
        intact += big_whole && small_whole;
        kept_old += big == old_big;
        got_new += big == new_big;
        // A kill leaves the temporary file it was writing, under its recognisable name.
        for (const std::string& item : ListTree(dir.Sub("out/d"))) {
            if (item.size() > strlen(kTempFileSuffix) &&
                item.compare(item.size() - strlen(kTempFileSuffix), std::string::npos, kTempFileSuffix) == 0) {
                leftovers++;
                std::remove(dir.Sub("out/d/" + item).c_str());
            }
        }
    }
    RecordProperty("runs", runs);
    RecordProperty("intact", intact);
    printf("kill sweep: %d runs, %d left both files whole (big.bin old %d, new %d), %d temporaries left; "
           "a whole run takes %ld us\n",
           runs, intact, kept_old, got_new, leftovers, whole_us);
    EXPECT_EQ(intact, runs);
}

}  // namespace
#endif
