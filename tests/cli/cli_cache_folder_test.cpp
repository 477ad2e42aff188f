// The update cache's folder: kept to its owner, made private, never a trap (a FIFO or a
// link at a cache file's name), and held within its bound of files and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;


const char kReusedAll[] = "reused: 2 files from the old archive, packed: 0";
const char kReusedNone[] = "reused: 0 files from the old archive, packed: 2";

// A folder of two compressed files, the cache folder that a pack of it uses, and the runs.
struct CachedGame {
    TempDir dir;
    std::vector<PakEnv> env;
    CachedGame()
    {
        WriteBytes(dir.Sub("data/a.txt"), GameTextLike(5000));
        WriteBytes(dir.Sub("data/sub/b.txt"), GameTextLike(9000));
        env = {{kCacheVariable, dir.Sub("cache")}};
    }
    std::string Folder() const { return dir.Sub("cache/pak"); }
    PakRun Pak(const std::vector<std::string>& args) const { return RunPak(args, dir.path, env); }
    // The cache files of the folder, by name.
    std::vector<std::string> CacheNames() const
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(Folder()))
            if (item.path().extension() == ".cache")
                names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A fresh folder is made for its owner alone; the cache it holds serves the next update.
TEST(CacheFolderTest, MadePrivateAndUsed)
{
    CachedGame game;
    ASSERT_EQ(game.Pak({"pack", "-q", "data", "game.pak"}).exit_code, 0);
    ASSERT_EQ(game.CacheNames().size(), 1u);
#ifndef _WIN32
    struct stat info;
    ASSERT_EQ(stat(game.Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
    PakRun update = game.Pak({"pack", "-u", "data", "game.pak"});
    EXPECT_EQ(update.exit_code, 0) << update.err;
    EXPECT_TRUE(Contains(update.out, kReusedAll)) << update.out;
    EXPECT_EQ(update.err, "");
#ifndef _WIN32
    // A folder that others may read (as an earlier version made it) is made private, and used.
    ASSERT_EQ(chmod(game.Folder().c_str(), 0755), 0);
    update = game.Pak({"pack", "-u", "data", "game.pak"});
    EXPECT_TRUE(Contains(update.out, kReusedAll)) << update.out;
    EXPECT_EQ(update.err, "");
    ASSERT_EQ(stat(game.Folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
}

// More archives than the bound: the least recently used records leave, the newest stays,
// and the folder never holds more than 1,000 records or 256 MiB.
TEST(CacheFolderTest, LeastRecentlyUsedRecordsLeaveFirst)
{
    CachedGame game;
    ASSERT_EQ(game.Pak({"pack", "-q", "data", "game.pak"}).exit_code, 0);
    const std::string own = game.CacheNames()[0];
    // 1,000 records of archives packed long ago, each a day older than the one before; the
    // archive's own record is older than all of them.
    auto now = fs::file_time_type::clock::now();
    for (int i = 0; i < 1000; i++) {
        char name[32];
        snprintf(name, sizeof name, "%016x.cache", i);
        std::string path = game.Folder() + "/" + name;
        WriteBytes(path, "an old record");
        fs::last_write_time(path, now - std::chrono::hours(24 * (i + 1)));
    }
    fs::last_write_time(game.Folder() + "/" + own, now - std::chrono::hours(24 * 2000));
    // Packing another archive leaves the 1,000 most recently used: its own, and the
    // planted ones but the oldest. (Another -n list: a copy of game.pak's bytes would be
    // found by them, and lend its record to game.pak's update.)
    ASSERT_EQ(game.Pak({"pack", "-q", "-n", "", "data", "other.pak"}).exit_code, 0);
    std::vector<std::string> names = game.CacheNames();
    EXPECT_EQ(names.size(), 1000u);
    EXPECT_EQ(std::count(names.begin(), names.end(), own), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("00000000000003e7.cache")), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("0000000000000000.cache")), 1);
    // The next update of the archive whose record left packs in full, and records it again.
    PakRun update = game.Pak({"pack", "-u", "data", "game.pak"});
    EXPECT_TRUE(Contains(update.out, kReusedNone)) << update.out;
    names = game.CacheNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), own), 1);
    EXPECT_EQ(names.size(), 1000u);

    // Bytes: a record of 300 MiB (sparse) used a moment ago passes the bound with the one
    // written next, which is newer: the large one leaves.
    std::string large = game.Folder() + "/ffffffffffffffff.cache";
    {
        std::ofstream file(large, std::ios::binary);
        file.seekp((300ll << 20) - 1);
        file.put('x');
    }
    ASSERT_EQ(game.Pak({"pack", "-q", "data", "game.pak"}).exit_code, 0);
    EXPECT_FALSE(FileExists(large));
    names = game.CacheNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), own), 1);
}

// A save killed before its rename (a power cut, SIGKILL) leaves its temporary behind: the
// next save removes one that is old, and leaves a fresh one, which may be another pack's
// save in progress.
TEST(CacheFolderTest, TemporariesOfKilledSavesLeaveWithTheNextSave)
{
    CachedGame game;
    ASSERT_EQ(game.Pak({"pack", "-q", "data", "game.pak"}).exit_code, 0);
    std::string stale = game.Folder() + "/c.0badc0de.partial.pak";
    std::string fresh = game.Folder() + "/c.600dc0de.partial.pak";
    WriteBytes(stale, std::string(4096, 'x'));
    WriteBytes(fresh, std::string(4096, 'y'));
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(2));
    ASSERT_EQ(game.Pak({"pack", "-q", "data", "other.pak"}).exit_code, 0);
    EXPECT_FALSE(FileExists(stale));
    EXPECT_TRUE(FileExists(fresh));
}

#ifndef _WIN32
// A FIFO or a link at the cache file's name is never opened as the cache: pack --update,
// add and delete go on without it, at once.
TEST(CacheFolderTest, FifoOrLinkAtTheCacheFileIsPassedOver)
{
    CachedGame game;
    WriteBytes(game.dir.Sub("extra.txt"), "an extra file");
    WriteBytes(game.dir.Sub("elsewhere"), "a file of someone else's");
    struct Trap {
        const char* label;
        void (*plant)(const std::string& cache_file, const std::string& elsewhere);
    };
    const Trap traps[] = {
        {"fifo", [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"link", [](const std::string& path, const std::string& elsewhere) { fs::create_symlink(elsewhere, path); }},
    };
    for (const Trap& trap : traps) {
        SCOPED_TRACE(trap.label);
        const std::vector<std::vector<std::string>> runs = {
            {"pack", "-u", "data", "game.pak"}, {"add", "game.pak", "extra.txt"}, {"delete", "game.pak", "extra.txt"}};
        for (const std::vector<std::string>& args : runs) {
            SCOPED_TRACE(args[0]);
            fs::remove_all(game.Folder());
            ASSERT_EQ(game.Pak({"pack", "-q", "data", "game.pak"}).exit_code, 0);
            if (args[0] == "delete") {
                ASSERT_EQ(game.Pak({"add", "-q", "game.pak", "extra.txt"}).exit_code, 0);
            }
            std::string cache_file = game.Folder() + "/" + game.CacheNames()[0];
            fs::remove(cache_file);
            trap.plant(cache_file, game.dir.Sub("elsewhere"));
            PakRun run = game.Pak(args);
            EXPECT_EQ(run.exit_code, 0) << run.err;
            if (args[0] == "pack") {
                EXPECT_TRUE(Contains(run.out, kReusedNone)) << run.out;
            }
        }
    }
    EXPECT_EQ(ReadBytes(game.dir.Sub("elsewhere")), "a file of someone else's");
}

// A cache folder that other users can change is neither read nor written: the pack goes
// on as a full pack and says why on standard error, once.
TEST(CacheFolderTest, FolderOthersCanChangeIsRefused)
{
    struct Case {
        const char* label;
        mode_t mode;
        bool other_owner;
        const char* reason;
    };
    const Case cases[] = {
        {"writable by all", 0777, false, "other users can write to it"},
        {"writable by its group", 0770, false, "other users can write to it"},
        {"another user's", 0700, true, "it belongs to another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CachedGame game;
        ASSERT_EQ(game.Pak({"pack", "-q", "data", "game.pak"}).exit_code, 0);
        std::string record = game.Folder() + "/" + game.CacheNames()[0];
        std::string before = ReadBytes(record);
        if (c.other_owner && (geteuid() != 0 || chown(game.Folder().c_str(), 65534, 65534) != 0)) {
            std::cout << "[ SKIPPED  ] another user's folder needs root to make\n";
            continue;
        }
        ASSERT_EQ(chmod(game.Folder().c_str(), c.mode), 0);
        PakRun update = game.Pak({"pack", "-u", "data", "game.pak"});
        EXPECT_EQ(update.exit_code, 0) << update.err;
        EXPECT_TRUE(Contains(update.out, kReusedNone)) << update.out;
        EXPECT_EQ(update.err, "pak: warning: the update cache in '" + game.Folder() + "' is not used: " + c.reason +
                                  " (pack --update then compresses every file again)\n");
        // Not written either: the record is the one the first pack left.
        EXPECT_EQ(ReadBytes(record), before);
        EXPECT_EQ(game.CacheNames().size(), 1u);
    }
}
#endif

}  // namespace
