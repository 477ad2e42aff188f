// A file that replaces another reaches the disk before the rename that puts it in place,
// and its folder after it, so that a power cut leaves the old file or the new one whole:
// which writes are flushed (every replacing one, no new file an unpack creates), that a
// refused flush keeps the earlier file, and the benchmark's switch that skips them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/packing/packer.h"
#include "engine/platform/file_sync.h"
#include "engine/unpacking/unpacker.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"

namespace {

// Three files in two folders.
void WriteTree(const TempDir& dir)
{
    WriteBytes(dir.Sub("data/a.txt"), GameTextLike(4000));
    WriteBytes(dir.Sub("data/b.ogg"), RandomBytes(3000, 4));
    WriteBytes(dir.Sub("data/sub/c.txt"), "the last one");
}

int PackIn(const TempDir& dir, const char* output)
{
    ReportCapture capture;
    CurrentDirGuard cd(dir.path);
    return PackFolder("data", output, "", nullptr);
}

int UnpackIn(const std::string& folder, const std::string& archive)
{
    ReportCapture capture;
    CurrentDirGuard cd(folder);
    return UnpackArchive(archive.c_str());
}

// The flushes of file data and the syncs of folders seen while run runs.
struct Flushes {
    int data;
    int folders;
};

template <typename Run>
Flushes Counted(Run run)
{
    ClearFileFaults();
    EXPECT_EQ(run(), 1);
    return Flushes{FileCallsSeen(kFileOpSync), FileCallsSeen(kFileOpSyncFolder)};
}

// Folders are synced on POSIX only: a move on Windows is written through.
#ifdef _WIN32
const bool kFoldersSynced = false;
#else
const bool kFoldersSynced = true;
#endif

TEST(DurableReplace, EveryFileThatReplacesAnotherIsFlushedAndNoNewFileOfAnUnpack)
{
    FileFaultScope faults;
    TempDir dir;
    WriteTree(dir);
    MakeFolders(dir.Sub("out"));
    std::string archive = dir.Sub("game.pak");

    Flushes first_pack = Counted([&] { return PackIn(dir, "game.pak"); });
    EXPECT_EQ(first_pack.data, 1) << "the archive, also where it replaces nothing";
    EXPECT_EQ(first_pack.folders, kFoldersSynced ? 1 : 0);
    Flushes repack = Counted([&] { return PackIn(dir, "game.pak"); });
    EXPECT_EQ(repack.data, 1);
    EXPECT_EQ(repack.folders, kFoldersSynced ? 1 : 0);

    Flushes fresh = Counted([&] { return UnpackIn(dir.Sub("out"), archive); });
    EXPECT_EQ(fresh.data, 0) << "a new file can only be left unwritten by a cut: no flush each";
    EXPECT_EQ(fresh.folders, 0);
    WriteBytes(dir.Sub("out/data/sub/c.txt"), "changed since");
    Flushes over = Counted([&] { return UnpackIn(dir.Sub("out"), archive); });
    EXPECT_EQ(over.data, 3) << "each file written over an earlier one";
    EXPECT_EQ(over.folders, kFoldersSynced ? 2 : 0) << "each of their folders once, at the end";
    EXPECT_EQ(ReadBytes(dir.Sub("out/data/sub/c.txt")), "the last one");
}

TEST(DurableReplace, AFlushTheDiskRefusesKeepsTheEarlierFile)
{
    FileFaultScope faults;
    TempDir dir;
    WriteTree(dir);
    ASSERT_EQ(PackIn(dir, "game.pak"), 1);
    std::string earlier = ReadBytes(dir.Sub("game.pak"));
    WriteBytes(dir.Sub("data/new.txt"), "added later");
    ArmFileFault(kFileOpSync, 1);
    {
        ReportCapture capture;
        CurrentDirGuard cd(dir.path);
        EXPECT_EQ(PackFolder("data", "game.pak", "", nullptr), 0);
        EXPECT_TRUE(EndsWith(capture.log, "ERROR: unexpected error #2.\r\n")) << capture.log;
        ASSERT_FALSE(capture.warnings.empty());
        EXPECT_TRUE(Contains(capture.warnings.back(), "cannot write archive 'game.pak'")) << capture.warnings.back();
    }
    EXPECT_EQ(FileFaultsFired(kFileOpSync), 1);
    EXPECT_EQ(ReadBytes(dir.Sub("game.pak")), earlier);

    // An unpack over an earlier file: that entry fails, the file stays as it was. It is the
    // only file there before, so it is the one file whose flush the fault can hit, whichever
    // worker gets there first.
    MakeFolders(dir.Sub("out/data"));
    WriteBytes(dir.Sub("out/data/a.txt"), "the earlier file");
    ArmFileFault(kFileOpSync, 1);
    EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("game.pak")), 0);
    EXPECT_EQ(ReadBytes(dir.Sub("out/data/a.txt")), "the earlier file");
    EXPECT_EQ(ListTree(dir.Sub("out")),
              (std::vector<std::string>{"data/", "data/a.txt", "data/b.ogg", "data/sub/", "data/sub/c.txt"}))
        << "no temporary file is left";
}

TEST(DurableReplace, TheBenchmarksSwitchSkipsEveryFlush)
{
    FileFaultScope faults;
    TempDir dir;
    WriteTree(dir);
    ASSERT_EQ(PackIn(dir, "game.pak"), 1);
    std::string flushed = ReadBytes(dir.Sub("game.pak"));
    SetFileSyncSkipped(1);
    Flushes skipped = Counted([&] { return PackIn(dir, "game.pak"); });
    SetFileSyncSkipped(0);
    EXPECT_EQ(skipped.data, 0);
    EXPECT_EQ(skipped.folders, 0);
    EXPECT_EQ(ReadBytes(dir.Sub("game.pak")), flushed) << "the same archive either way";
}

}  // namespace
