// Faults of the disk under a pack or an unpack: a full file system, a device that takes no
// bytes, source files that vanish or cannot be read after the scan. None may end in success.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "engine/packing/packer.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

// A failed run's log: FAILED lines and the closing count agree, and success is never claimed.
void ExpectFailedEntries(const std::string& log, const char* closing_word)
{
    int failed = CountOf(log, "  .....  FAILED\r\n");
    EXPECT_GE(failed, 1) << log;
    EXPECT_TRUE(EndsWith(log, "\r\n" + std::to_string(failed) + " errors found!\r\n")) << log;
    EXPECT_EQ(log.find(closing_word), std::string::npos) << log;
}

// The header a pack left on disk: a run that failed leaves the placeholder, without FAT.

#if defined(__linux__)
// Moves this test process into a mount namespace of its own, once: mounts made there are
// invisible to every other process and vanish with this one. "" on success, else why not.
std::string EnterPrivateMounts()
{
    static std::string why = "-";
    if (why != "-")
        return why;
    if (geteuid() != 0)
        why = "not root";
    else if (unshare(CLONE_NEWNS) != 0)
        why = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        why = std::string("making mounts private: ") + strerror(errno);
    else
        why = "";
    return why;
}
#endif

// A small tmpfs mounted on a fresh folder for the life of the object.
struct SmallDisk {
    TempDir dir;
    std::string path;
    std::string why_not;  // "" when mounted
    explicit SmallDisk(const char* size, bool read_only = false)
    {
        path = dir.Sub("disk");
        MakeFolders(path);
#if defined(__linux__)
        why_not = EnterPrivateMounts();
        std::string options = std::string("size=") + size;
        if (why_not.empty() &&
            mount("tmpfs", path.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) != 0)
            why_not = std::string("mount -t tmpfs: ") + strerror(errno);
#else
        (void)size;
        (void)read_only;
        why_not = "no tmpfs on this host";
#endif
    }
    ~SmallDisk()
    {
#if defined(__linux__)
        if (why_not.empty())
            umount2(path.c_str(), MNT_DETACH);
#endif
    }
};

#define REQUIRE_SMALL_DISK(disk)                                                                    \
    if (!(disk).why_not.empty())                                                                    \
    GTEST_SKIP() << "needs a small tmpfs (root and a private mount namespace): " << (disk).why_not

class FaultTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { ReleaseEntryTable(); }
};

TEST_P(FaultTest, PackOntoAFullDiskFailsItsEntries)
{
    SmallDisk disk("64k");
    REQUIRE_SMALL_DISK(disk);
    TempDir source;
    for (int i = 0; i < 4; i++)
        WriteBytes(source.Sub("src/f" + std::to_string(i) + ".bin"), RandomBytes(30000, (unsigned)i));
    std::string archive = disk.path + "/out.pak";
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_source(source.path);
        result = PackWithThreads(GetParam(), "src", archive.c_str(), "bin");
    }
    EXPECT_EQ(result, 0);
    ExpectFailedEntries(capture.log, "Pack successful!");
    EXPECT_EQ(capture.log.find("src\\f0.bin  .....  ok"), capture.log.find("src\\f0.bin")) << "the first fits";
    EXPECT_FALSE(FileExists(archive)) << "a failed pack leaves no archive";
    EXPECT_TRUE(fs::is_empty(disk.path)) << "nor its temporary file";
}

TEST_P(FaultTest, PackWhoseFatFindsNoRoomFails)
{
    SmallDisk disk("64k");
    REQUIRE_SMALL_DISK(disk);
    // Header and data fill the 64 KiB exactly: the FAT is the first write with no room.
    TempDir source;
    const int32_t length = 65536 - 28;
    WriteBytes(source.Sub("src/a.bin"), RandomBytes((size_t)length, 7));
    std::string archive = disk.path + "/out.pak";
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_source(source.path);
        result = PackWithThreads(GetParam(), "src", archive.c_str(), "bin");
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture.log, "Extentions: bin \r\n\r\n" + ExpectedPackEntryLine({0, 28, length, length, "src\\a.bin"}) +
                               ExpectedPackStatistics(1, length, length) + "ERROR: error writing FAT.\r\n");
    EXPECT_TRUE(fs::is_empty(disk.path)) << "a failed pack leaves neither archive nor temporary file";
}

TEST_P(FaultTest, UnpackOntoAFullDiskFailsTheEntriesThatDoNotFit)
{
    SmallDisk disk("64k");
    REQUIRE_SMALL_DISK(disk);
    std::vector<CraftFile> files = {
        {"data\\big1.bin", RandomBytes(40000, 1), false},
        {"data\\big2.bin", RandomBytes(40000, 2), false},
        {"data\\small.txt", std::string(3000, 's'), true},
        {"data\\empty.txt", "", true},
    };
    TempDir dir;
    WriteBytes(dir.Sub("in.pak"), CraftArchive(files));
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_disk(disk.path);
        result = UnpackWithThreads(GetParam(), dir.Sub("in.pak").c_str());
    }
    EXPECT_EQ(result, 0);
    ExpectFailedEntries(capture.log, "Unpack successful!");
    // Whatever the order the workers met the full disk in, an entry logged ok is whole.
    for (const CraftFile& f : files) {
        std::string name = f.name;
        std::string path = disk.path + "/data/" + name.substr(5);
        if (capture.log.find(name + "  .....  ok\r\n") != std::string::npos) {
            EXPECT_EQ(ReadBytes(path), f.content) << name;
        }
    }
    EXPECT_NE(capture.log.find("data\\empty.txt  .....  ok\r\n"), std::string::npos) << "an empty file needs no room";
}

// Every entry under a read-only mount fails with the folder that could not be made and the
// system's reason for it (not the "No such file or directory" of the file then created).
TEST_P(FaultTest, UnpackUnderAReadOnlyMountSaysSo)
{
    SmallDisk disk("64k", true);
    REQUIRE_SMALL_DISK(disk);
    TempDir dir;
    WriteBytes(dir.Sub("in.pak"), CraftArchive({{"data\\a.txt", "alpha", true}, {"data\\b.ogg", "bravo", false}}));
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_disk(disk.path);
        result = UnpackWithThreads(GetParam(), dir.Sub("in.pak").c_str());
    }
    EXPECT_EQ(result, 0);
    ExpectFailedEntries(capture.log, "Unpack successful!");
    std::string expected = "cannot create folder 'data': " + std::string(strerror(EROFS));
    EXPECT_EQ(capture.warnings, (std::vector<std::string>{expected, expected}));
}

// The archive on the same full file system as the output: stored entries then go from
// file to file inside one file system, where the kernel may copy them itself.
TEST_P(FaultTest, UnpackWithinOneFullDiskFailsTheEntriesThatDoNotFit)
{
    // Entries this large are copied by the kernel; smaller ones go through a buffer.
    SmallDisk disk("1300k");
    REQUIRE_SMALL_DISK(disk);
    std::vector<CraftFile> files = {
        {"big1.bin", RandomBytes(300000, 3), false},
        {"big2.bin", RandomBytes(300000, 4), false},
        {"big3.bin", RandomBytes(300000, 5), false},
        {"empty.bin", "", false},
    };
    std::string archive = disk.path + "/in.pak";
    WriteBytes(archive, CraftArchive(files));
    MakeFolders(disk.path + "/out");
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_out(disk.path + "/out");
        result = UnpackWithThreads(GetParam(), archive.c_str());
    }
    EXPECT_EQ(result, 0);
    ExpectFailedEntries(capture.log, "Unpack successful!");
    for (const CraftFile& f : files) {
        if (capture.log.find(f.name + "  .....  ok\r\n") != std::string::npos) {
            EXPECT_EQ(ReadBytes(disk.path + "/out/" + f.name), f.content) << f.name;
        }
    }
    // One worker fills the room in FAT order; two that copy at once may both run out of it.
    if (GetParam() == 1) {
        EXPECT_NE(capture.log.find("big1.bin  .....  ok\r\n"), std::string::npos) << capture.log;
    }
    EXPECT_NE(capture.log.find("empty.bin  .....  ok\r\n"), std::string::npos) << capture.log;
}

TEST_P(FaultTest, PackOntoADeviceThatTakesNoBytesFails)
{
#if defined(__linux__)
    if (!FileExists("/dev/full") && !fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    TempDir source;
    WriteBytes(source.Sub("src/a.txt"), "some text");
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_source(source.path);
        result = PackWithThreads(GetParam(), "src", "/dev/full", nullptr);
    }
    // A device is no archive: refused before anything is written to it.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture.log, "Extentions: \r\nERROR: can't create output file.\r\n");
    ASSERT_EQ(capture.warnings.size(), 1u);
    EXPECT_EQ(capture.warnings[0], "cannot create archive '/dev/full': it is not a regular file");
#else
    GTEST_SKIP() << "no device that refuses every write on this host";
#endif
}

// Two ways a source file stops being readable between the scan and its turn: it is gone,
// or a folder now stands where it was (it opens on some hosts but cannot be read).
TEST_P(FaultTest, SourceFilesThatCannotBeReadFailWithoutFat)
{
    TempDir source;
    WriteBytes(source.Sub("src/a.txt"), "first");
    WriteBytes(source.Sub("src/gone.txt"), std::string(5000, 'g'));
    WriteBytes(source.Sub("src/m.txt"), "middle");
    WriteBytes(source.Sub("src/now_a_folder.txt"), std::string(5000, 'f'));
    WriteBytes(source.Sub("src/z.txt"), "last");
    ReportCapture capture;
    capture.on_progress_begin = [&](unsigned) {
        fs::remove(source.Sub("src/gone.txt"));
        fs::remove(source.Sub("src/now_a_folder.txt"));
        fs::create_directory(source.Sub("src/now_a_folder.txt"));
    };
    int result;
    {
        CurrentDirGuard in_source(source.path);
        result = PackWithThreads(GetParam(), "src", "out.pak", nullptr);
    }
    EXPECT_EQ(result, 0);
    EXPECT_NE(capture.log.find("src\\gone.txt  .....  FAILED\r\n"), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("src\\now_a_folder.txt  .....  FAILED\r\n"), std::string::npos) << capture.log;
    for (const char* name : {"src\\a.txt", "src\\m.txt", "src\\z.txt"})
        EXPECT_NE(capture.log.find(std::string(name) + "  .....  ok "), std::string::npos) << name;
    EXPECT_TRUE(EndsWith(capture.log, "\r\n2 errors found!\r\n")) << capture.log;
    EXPECT_FALSE(FileExists(source.Sub("out.pak")));
}

// A file that refuses to open, as one without read permission does (for everyone but
// root), through the test build's file layer so that it runs as root and under Wine too.
TEST_P(FaultTest, SourceFileThatRefusesToOpenFails)
{
    FileFaultScope faults;
    TempDir source;
    WriteBytes(source.Sub("src/a.txt"), "readable");
    WriteBytes(source.Sub("src/b.txt"), "locked");
    // The first open is the archive's temporary file; the second is whichever source file
    // a worker reads first (small stored files are read ahead, as compressed ones are).
    ArmFileFault(kFileOpOpen, 2);
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_source(source.path);
        result = PackWithThreads(GetParam(), "src", "out.pak", "txt");
    }
    EXPECT_EQ(FileFaultsFired(kFileOpOpen), 1);
    EXPECT_EQ(result, 0);
    size_t failed = capture.log.find("  .....  FAILED\r\n");
    ASSERT_NE(failed, std::string::npos) << capture.log;
    EXPECT_EQ(capture.log.find("  .....  FAILED\r\n", failed + 1), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("  .....  ok "), std::string::npos) << capture.log;
    EXPECT_TRUE(EndsWith(capture.log, "\r\n1 errors found!\r\n")) << capture.log;
    EXPECT_FALSE(FileExists(source.Sub("out.pak")));
}

INSTANTIATE_TEST_SUITE_P(Threads, FaultTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "_threads";
                         });

}  // namespace
