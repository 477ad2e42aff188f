// Runs that carry their own header, table and list: two packs on two threads of one
// process each write their own folder's files, as two packs one after the other do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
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

// Holds the archive to the folder it was packed from, read back by the tests' own reader:
// one record per file, named as the scan names it, whose content is the file's bytes, the
// .ogg file stored and every other compressed, the data back to back after the header.
void ExpectArchiveOfFolder(const std::string& archive_path, const TempDir& dir, const std::string& folder)
{
    std::string archive = ReadBytes(archive_path);
    ArchiveView view = ReadArchive(archive);
    ASSERT_TRUE(view.ok) << archive_path;
    std::vector<std::string> files;
    for (const std::string& item : ListTree(dir.Sub(folder))) {
        if (item.back() != '/')
            files.push_back(item);
    }
    ASSERT_EQ(view.records.size(), files.size()) << archive_path;
    EXPECT_EQ(view.header.file_count, (int32_t)files.size());
    std::vector<std::string> names;
    int64_t data_end = 28;
    for (const CraftRecord& record : view.records) {
        names.push_back(record.name);
        EXPECT_EQ(record.ofs, data_end) << record.name;
        data_end += record.szc;
    }
    EXPECT_EQ(view.header.fat_offset, data_end);
    // Each file by the name a pack gives it: the folder's path, lower-cased, backslashes.
    std::map<std::string, std::string> file_of_name;
    for (const std::string& file : files) {
        std::string name = folder + "\\" + file;
        for (char& c : name)
            c = c == '/' ? '\\' : (char)tolower((unsigned char)c);
        file_of_name[name] = folder + "/" + file;
    }
    std::vector<std::string> expected_names;
    for (const auto& named : file_of_name)
        expected_names.push_back(named.first);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected_names);
    for (const CraftRecord& record : view.records) {
        auto found = file_of_name.find(record.name);
        if (found == file_of_name.end())
            continue;
        std::string content = ReadBytes(dir.Sub(found->second));
        EXPECT_EQ(record.flags, EndsWith(record.name, ".ogg") ? 0u : 1u) << record.name;
        EXPECT_EQ((size_t)record.sz, content.size()) << record.name;
        EXPECT_TRUE(EntryContent(archive, record) == content) << record.name;
    }
}

// Two runs at once each pack their own folder, whole and alone: every archive holds
// exactly its folder's files, and is the same bytes as that folder packed with nothing
// else running.
TEST(EngineRun, TwoPacksOnTwoThreadsEachHoldTheirOwnFiles)
{
    TempDir dir;
    WriteTree(dir, "alpha", 1);
    WriteTree(dir, "beta", 2);
    // The file names differ between the two folders, so that a name crossing over shows.
    WriteBytes(dir.Sub("alpha/Only-Alpha.txt"), "alpha's own");
    WriteBytes(dir.Sub("beta/deep/Only-Beta.txt"), "beta's own");
    ReportSink none = {};
    ReportSink previous = SetReportSink(&none);
    CurrentDirGuard cd(dir.path);
    ASSERT_EQ(PackOwnRun("alpha", "alpha-alone.pak", 2), 1);
    ASSERT_EQ(PackOwnRun("beta", "beta-alone.pak", 2), 1);
    ExpectArchiveOfFolder(dir.Sub("alpha-alone.pak"), dir, "alpha");
    ExpectArchiveOfFolder(dir.Sub("beta-alone.pak"), dir, "beta");
    for (int round = 0; round < 5; round++) {
        int alpha = 0, beta = 0;
        std::thread first([&] { alpha = PackOwnRun("alpha", "alpha-together.pak", 2); });
        std::thread second([&] { beta = PackOwnRun("beta", "beta-together.pak", 2); });
        first.join();
        second.join();
        EXPECT_EQ(alpha, 1);
        EXPECT_EQ(beta, 1);
        ExpectArchiveOfFolder(dir.Sub("alpha-together.pak"), dir, "alpha");
        ExpectArchiveOfFolder(dir.Sub("beta-together.pak"), dir, "beta");
        EXPECT_TRUE(ReadBytes(dir.Sub("alpha-together.pak")) == ReadBytes(dir.Sub("alpha-alone.pak")));
        EXPECT_TRUE(ReadBytes(dir.Sub("beta-together.pak")) == ReadBytes(dir.Sub("beta-alone.pak")));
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
