// The lock of an archive's edits: an edit waits while another holds the lock file beside
// the archive, goes on once it is free, fails saying why when the wait runs out; the lock
// file is removed afterwards and never packed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "engine/packing/archive_lock.h"
#include "engine/packing/packer.h"
#include "engine/platform/file_lock.h"
#include "support/test_support.h"

namespace {

// Sets how long an edit waits for the lock, and the default back at the end.
struct LockWait {
    explicit LockWait(int milliseconds) { SetArchiveLockWait(milliseconds); }
    ~LockWait() { SetArchiveLockWait(10 * 60 * 1000); }
};

// The lock taken as another edit would hold it.
struct HeldLock {
    std::string path;
    FileLock lock;
    explicit HeldLock(const std::string& lock_path) : path(lock_path)
    {
        std::string reason;
        EXPECT_EQ(TryTakeLockFile(path.c_str(), &lock, &reason), kLockTaken) << reason;
    }
    void Release() { ReleaseLockFile(path.c_str(), &lock); }
    ~HeldLock() { Release(); }
};

struct Outcome {
    int result;
    std::string log;
    std::vector<std::string> warnings;
};

Outcome PackIn(const TempDir& dir, const char* folder, const char* output)
{
    ReportCapture capture;
    CurrentDirGuard cd(dir.path);
    int result = PackFolder(folder, output, "", nullptr);
    return Outcome{result, capture.log, capture.warnings};
}

std::vector<std::string> NamesIn(const std::string& archive)
{
    std::vector<std::string> names;
    for (const CraftRecord& record : ReadArchive(ReadBytes(archive)).records)
        names.push_back(record.name);
    return names;
}

TEST(ArchiveLock, AnEditWaitsForTheHolderAndFailsSayingWhyWhenTheWaitRunsOut)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "first");
    ASSERT_EQ(PackIn(dir, "data", "game.pak").result, 1);
    std::string earlier = ReadBytes(dir.Sub("game.pak"));
    WriteBytes(dir.Sub("data/b.txt"), "second");
    LockWait wait(300);
    HeldLock other(dir.Sub("game.pak.lock"));
    Outcome refused = PackIn(dir, "data", "game.pak");
    EXPECT_EQ(refused.result, 0);
    EXPECT_TRUE(EndsWith(refused.log, "ERROR: can't create output file.\r\n")) << refused.log;
    ASSERT_EQ(refused.warnings.size(), 1u);
    EXPECT_TRUE(Contains(refused.warnings[0], "cannot lock archive 'game.pak': another edit of it still holds "
                                              "its lock file '"))
        << refused.warnings[0];
    EXPECT_TRUE(Contains(refused.warnings[0], "game.pak.lock'")) << refused.warnings[0];
    EXPECT_EQ(ReadBytes(dir.Sub("game.pak")), earlier);
    EXPECT_TRUE(FileExists(dir.Sub("game.pak.lock"))) << "the holder's lock file is left to it";
}

TEST(ArchiveLock, AWaitingEditGoesOnOnceTheLockIsFreeAndRemovesItsLockFile)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "first");
    LockWait wait(60 * 1000);
    HeldLock other(dir.Sub("game.pak.lock"));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        other.Release();
    });
    Outcome packed = PackIn(dir, "data", "game.pak");
    release.join();
    EXPECT_EQ(packed.result, 1) << packed.log;
    ASSERT_EQ(packed.warnings.size(), 1u) << "a long wait is told once";
    EXPECT_TRUE(Contains(packed.warnings[0], "waiting for another edit of archive 'game.pak' to end"))
        << packed.warnings[0];
    EXPECT_EQ(ListTree(dir.path), (std::vector<std::string>{"data/", "data/a.txt", "game.pak"}));
}

TEST(ArchiveLock, ALockFileLeftByAKilledEditHoldsNothingUp)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "first");
    WriteBytes(dir.Sub("game.pak.lock"), "");
    LockWait wait(300);
    EXPECT_EQ(PackIn(dir, "data", "game.pak").result, 1);
    EXPECT_FALSE(FileExists(dir.Sub("game.pak.lock")));
}

TEST(ArchiveLock, LockFilesAreNeverPacked)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "first");
    WriteBytes(dir.Sub("data/Other.PAK.lock"), "another archive's, left by a killed edit");
    // The archives inside the folder packed, whose own lock files exist while they pack;
    // one of them without the .pak ending.
    for (const char* output : {"data/game.pak", "data/game.dat"}) {
        Outcome packed = PackIn(dir, "data", output);
        EXPECT_EQ(packed.result, 1) << packed.log;
        EXPECT_EQ(NamesIn(dir.Sub(output)), (std::vector<std::string>{"data\\a.txt"})) << output;
    }
    EXPECT_EQ(ListTree(dir.Sub("data")), (std::vector<std::string>{"Other.PAK.lock", "a.txt", "game.dat", "game.pak"}));
}

#ifndef _WIN32
TEST(ArchiveLock, ALockFileThatIsNoFileFailsTheEdit)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "first");
    WriteBytes(dir.Sub("elsewhere.txt"), "not to be touched");
    ASSERT_EQ(symlink(dir.Sub("elsewhere.txt").c_str(), dir.Sub("game.pak.lock").c_str()), 0);
    Outcome refused = PackIn(dir, "data", "game.pak");
    EXPECT_EQ(refused.result, 0);
    ASSERT_EQ(refused.warnings.size(), 1u);
    EXPECT_TRUE(Contains(refused.warnings[0], "cannot lock archive 'game.pak': lock file '")) << refused.warnings[0];
    EXPECT_TRUE(EndsWith(refused.warnings[0], "game.pak.lock': it is a symbolic link")) << refused.warnings[0];
    EXPECT_FALSE(FileExists(dir.Sub("game.pak")));
    EXPECT_EQ(ReadBytes(dir.Sub("elsewhere.txt")), "not to be touched");
}
#endif

#ifndef _WIN32
// Names of 251 to 255 bytes leave no room for the lock's ending: the edit still waits for
// the holder of that archive's lock, and archives that differ only past the first 200 bytes
// lock apart. (Windows paths are shorter than such a name.)
TEST(ArchiveLock, AnArchiveNameTooLongForTheEndingIsStillLocked)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "first");
    LockWait wait(300);
    for (size_t length : {250u, 251u, 255u}) {
        SCOPED_TRACE(length);
        std::string name = std::string(length - 4, 'g') + ".pak";
        std::string lock_path = LockFileOf(dir.Sub(name));
        std::string lock_name = lock_path.substr(dir.path.size() + 1);
        EXPECT_LE(lock_name.size(), 255u) << lock_name;
        EXPECT_TRUE(EndsWith(lock_name, ".pak.lock")) << lock_name;
        HeldLock other(lock_path);
        Outcome refused = PackIn(dir, "data", name.c_str());
        EXPECT_EQ(refused.result, 0) << "the edit went on past the holder";
        EXPECT_FALSE(FileExists(dir.Sub(name)));
        other.Release();
        EXPECT_EQ(PackIn(dir, "data", name.c_str()).result, 1);
        EXPECT_FALSE(FileExists(lock_path)) << "its lock file is removed after it";
    }
    std::string one = std::string(251, 'g') + ".pak", two = std::string(250, 'g') + "h.pak";
    EXPECT_NE(LockFileOf(dir.Sub(one)), LockFileOf(dir.Sub(two)));
}
#endif

}  // namespace
