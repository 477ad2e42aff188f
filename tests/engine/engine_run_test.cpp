// Runs that carry their own header, table and list: two packs on two threads of one
// process give the same archives as two packs one after the other.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/packing/engine_run.h"
#include "engine/platform/file_system.h"
#include "engine/packing/packer.h"
#include "engine/platform/temp_files.h"
#include "support/test_support.h"

namespace {

void WriteTree(const TempDir& dir, const std::string& folder, unsigned seed)
{
    for (unsigned i = 0; i < 60; i++) {
        std::string text;
        for (unsigned k = 0; k < 2000 + 37 * i; k++)
            text += (char)('a' + (seed * 7 + i * 13 + k * (seed + 3)) % 23);
        WriteBytes(dir.Sub(folder + "/sub" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt"), text);
    }
    WriteBytes(dir.Sub(folder + "/music.ogg"), std::string(5000 + seed, (char)seed));
}

int PackOwnRun(const char* folder, const char* output, int threads)
{
    OwnRunStorage storage;
    EngineRun run;
    InitOwnRun(&run, &storage);
    run.request.threads = threads;
    run.request.password_hash = PasswordHash(folder);
    run.request.has_password = 1;
    return PackFolderRun(&run, folder, output, "ogg");
}

TEST(EngineRun, TwoPacksOnTwoThreadsMatchTwoSeparatePacks)
{
    TempDir dir;
    WriteTree(dir, "alpha", 1);
    WriteTree(dir, "beta", 2);
    ReportSink none = {};
    ReportSink previous = SetReportSink(&none);
    CurrentDirGuard cd(dir.path);
    ASSERT_EQ(PackOwnRun("alpha", "alpha-alone.pak", 2), 1);
    ASSERT_EQ(PackOwnRun("beta", "beta-alone.pak", 2), 1);
    for (int round = 0; round < 5; round++) {
        int alpha = 0, beta = 0;
        std::thread first([&] { alpha = PackOwnRun("alpha", "alpha-together.pak", 2); });
        std::thread second([&] { beta = PackOwnRun("beta", "beta-together.pak", 2); });
        first.join();
        second.join();
        EXPECT_EQ(alpha, 1);
        EXPECT_EQ(beta, 1);
        EXPECT_EQ(ReadBytes(dir.Sub("alpha-together.pak")), ReadBytes(dir.Sub("alpha-alone.pak")));
        EXPECT_EQ(ReadBytes(dir.Sub("beta-together.pak")), ReadBytes(dir.Sub("beta-alone.pak")));
    }
    // The process's table was never touched by either run.
    EXPECT_EQ(g_entry_table.entries, nullptr);
    SetReportSink(&previous);
}

}  // namespace

namespace {

// Unpack workers create and forget temporary files at once: the registry that removes them
// on Ctrl-C must not let one thread read a name another has just freed (a race the
// threaded-unpack fuzz target found; the address sanitizer sees it here).
TEST(TempFiles, ThreadsCreatingAndForgettingAtOnceNeverMeet)
{
    TempDir dir;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&dir, t] {
            for (int i = 0; i < 300; i++) {
                std::string final_path = dir.Sub("f" + std::to_string(t) + "-" + std::to_string(i % 7));
                std::string temp, reason;
                FILE* file = CreateTempBeside(final_path, &temp, &reason);
                ASSERT_NE(file, nullptr) << reason;
                CloseFile(file);
                RemoveFile(temp.c_str());
                ForgetTempFile(temp);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(ListTree(dir.path), std::vector<std::string>{});
}

}  // namespace
