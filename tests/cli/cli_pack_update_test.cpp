// pak pack --update: the archive it leaves is byte for byte a full pack's, whatever changed
// since the pack before, and only entries whose files kept their content are reused.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const int kCompressedWithContent = 3;

// Changes a file's bytes in place without changing its size or modification time, as a
// `git checkout` within the same second or `touch -r` leaves it.
void EditKeepingTime(const std::string& path)
{
    fs::file_time_type time = fs::last_write_time(path);
    std::string bytes = ReadBytes(path);
    bytes[bytes.size() / 2] ^= 0x20;
    WriteBytes(path, bytes);
    fs::last_write_time(path, time);
}

// Flips a byte in the middle of the stored stream of the entry named name.
void PatchStoredEntry(const std::string& archive, const std::string& name)
{
    std::string bytes = ReadBytes(archive);
    ArchiveView view = ReadArchive(bytes);
    ASSERT_TRUE(view.ok);
    for (const CraftRecord& record : view.records)
        if (record.name == name)
            bytes[(size_t)record.ofs + (size_t)record.szc / 2] ^= 0x01;
    WriteBytes(archive, bytes);
}

// The cache files under the cache folder.
std::vector<std::string> CacheFiles(const std::string& cache)
{
    std::vector<std::string> files;
    for (const std::string& relative : ListTree(cache))
        if (EndsWith(relative, ".cache"))
            files.push_back(cache + "/" + relative);
    return files;
}

struct Place {
    std::string data, archive, cache;
};

struct UpdateCase {
    std::string label;
    std::vector<std::string> first;                 // options of the pack before
    std::function<void(const Place& place)> change;  // what happens between the two packs
    std::vector<std::string> options;               // of the update, and of the full pack it must equal
    int reused;
};

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(PackUpdateTest, EqualsAFullPackWhateverChanged)
{
    const std::vector<std::string> password = {"--password-env", "PW"};
    const UpdateCase cases[] = {
        {"nothing changed", {}, [](const Place&) {}, {}, kCompressedWithContent},
        {"edited, other size", {}, [](const Place& p) { WriteBytes(p.data + "/ReadMe.txt", "short now"); }, {}, 2},
        {"edited, same size and time kept", {}, [](const Place& p) { EditKeepingTime(p.data + "/Sub/Level.txt"); },
         {}, 2},
        {"added", {}, [](const Place& p) { WriteBytes(p.data + "/Sub/New.txt", GameTextLike(500)); }, {},
         kCompressedWithContent},
        {"removed", {}, [](const Place& p) { fs::remove(p.data + "/ReadMe.txt"); }, {}, 2},
        {"renamed",
         {},
         [](const Place& p) { fs::rename(p.data + "/Sub/Level.txt", p.data + "/Sub/Level2.txt"); },
         {},
         2},
        {"a stored file turned compressed by -n", {}, [](const Place&) {}, {"-n", "wav"}, 0},
        {"compressed files turned stored by -n", {}, [](const Place&) {}, {"-n", "txt ogg"}, 0},
        {"a password added", {}, [](const Place&) {}, password, 0},
        {"the same password", password, [](const Place&) {}, password, kCompressedWithContent},
        {"another name code page", {}, [](const Place&) {}, {"--name-codepage", "cp866"}, 0},
        {"another level", {}, [](const Place&) {}, {"--level", "12"}, 0},
        {"the same level", {"--level", "12"}, [](const Place&) {}, {"--level", "12"}, kCompressedWithContent},
        {"the level 6 named", {}, [](const Place&) {}, {"--level", "6"}, kCompressedWithContent},
        {"cache missing", {}, [](const Place& p) { fs::remove_all(p.cache); }, {}, 0},
        {"cache damaged",
         {},
         [](const Place& p) {
             for (const std::string& file : CacheFiles(p.cache)) {
                 std::string bytes = ReadBytes(file);
                 bytes[bytes.size() / 2] ^= 0x40;
                 WriteBytes(file, bytes);
             }
         },
         {},
         0},
        {"cache cut short",
         {},
         [](const Place& p) {
             for (const std::string& file : CacheFiles(p.cache))
                 WriteBytes(file, ReadBytes(file).substr(0, 40));
         },
         {},
         0},
        {"archive repacked behind the cache's back",
         {},
         [](const Place& p) {
             WriteBytes(p.data + "/ReadMe.txt", "other");
             // Packed with a cache elsewhere, as another user or the window program would.
             ASSERT_EQ(RunPak({"pack", "-q", p.data, p.archive}, "", {{kCacheVariable, p.cache + "-other"}}).exit_code,
                       0);
             WriteGame(p.data);
         },
         {},
         0},
        {"an entry's stored bytes changed behind the cache's back",
         {},
         [](const Place& p) { PatchStoredEntry(p.archive, "data\\sub\\level.txt"); },
         {},
         2},
        {"archive removed", {}, [](const Place& p) { fs::remove(p.archive); }, {}, 0},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        Place place = {dir.Sub("data"), dir.Sub("game.pak"), dir.Sub("cache")};
        std::vector<PakEnv> env = {{kCacheVariable, place.cache}, {"PW", "secret"}};
        WriteGame(place.data);
        ASSERT_EQ(RunPak(Joined(Joined({"pack"}, c.first), {place.data, place.archive}), "", env).exit_code, 0);
        c.change(place);
        // By content (--rehash): whether the stat records could vouch for a file depends on
        // whether the pack before crossed a second (the stamp tests control that).
        PakRun update =
            RunPak(Joined(Joined({"pack", "--update", "--rehash"}, c.options), {place.data, place.archive}), "", env);
        ASSERT_EQ(update.exit_code, 0) << update.err;
        PakRun full = RunPak(Joined(Joined({"pack"}, c.options), {place.data, dir.Sub("full.pak")}), "", env);
        ASSERT_EQ(full.exit_code, 0) << full.err;
        ExpectUpdateIsFullPack(update, place.archive, dir.Sub("full.pak"), c.reused);
        // The full pack's log is the update's but for that line.
        EXPECT_FALSE(Contains(full.out, "reused:"));
    }
}

// The entry lines of a pack's log are the same with --update as without: only the counts are new.
TEST(PackUpdateTest, LogKeepsTheFullPacksLines)
{
    TempDir dir;
    std::vector<PakEnv> env = {{kCacheVariable, dir.Sub("cache")}};
    WriteGame(dir.Sub("data"));
    ASSERT_EQ(RunPak({"pack", dir.Sub("data"), dir.Sub("game.pak")}, "", env).exit_code, 0);
    // By content, so that the counts do not depend on the clock (see the table above).
    PakRun update = RunPak({"pack", "--update", "--rehash", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    PakRun full = RunPak({"pack", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    ASSERT_EQ(update.exit_code, 0);
    std::string line = HostLines("reused: 3 files from the old archive, packed: 2 (compressed: 1, stored: 1)\n");
    size_t at = update.out.find(line);
    ASSERT_NE(at, std::string::npos) << update.out;
    EXPECT_EQ(update.out.substr(0, at) + update.out.substr(at + line.size()), full.out);
}

// A file large enough to be compressed in pieces is reused whole, and a same-size edit of
// it with its time kept is packed anew.
TEST(PackUpdateTest, LargeFileStreamedInPieces)
{
    TempDir dir;
    std::vector<PakEnv> env = {{kCacheVariable, dir.Sub("cache")}};
    WriteBytes(dir.Sub("data/level.txt"), GameTextLike((17u << 20) + 123));
    WriteBytes(dir.Sub("data/small.txt"), GameTextLike(100));
    ASSERT_EQ(RunPak({"pack", "-q", dir.Sub("data"), dir.Sub("game.pak")}, "", env).exit_code, 0);
    PakRun same = RunPak({"pack", "--update", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    EXPECT_TRUE(Contains(same.out, "reused: 2 files from the old archive, packed: 0")) << same.out;
    EditKeepingTime(dir.Sub("data/level.txt"));
    PakRun edited = RunPak({"pack", "--update", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    EXPECT_TRUE(Contains(edited.out, "reused: 1 files from the old archive, packed: 1")) << edited.out;
    ASSERT_EQ(RunPak({"pack", "-q", dir.Sub("data"), dir.Sub("full.pak")}, "", env).exit_code, 0);
    EXPECT_TRUE(ReadBytes(dir.Sub("game.pak")) == ReadBytes(dir.Sub("full.pak")));
    // Once more: the cache the update left serves the next one.
    PakRun again = RunPak({"pack", "--update", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    EXPECT_TRUE(Contains(again.out, "reused: 2 files from the old archive, packed: 0")) << again.out;
}

// The dry run says which entries the update would reuse, and writes neither archive nor cache.
TEST(PackUpdateTest, DryRunTellsWhatWouldBeReused)
{
    TempDir dir;
    std::vector<PakEnv> env = {{kCacheVariable, dir.Sub("cache")}};
    WriteGame(dir.Sub("data"));
    ASSERT_EQ(RunPak({"pack", "-q", dir.Sub("data"), dir.Sub("game.pak")}, "", env).exit_code, 0);
    WriteBytes(dir.Sub("data/ReadMe.txt"), "changed");
    std::string archive = ReadBytes(dir.Sub("game.pak"));
    std::vector<std::string> caches = CacheFiles(dir.Sub("cache"));
    ASSERT_EQ(caches.size(), 1u);
    std::string cache = ReadBytes(caches[0]);
    PakRun plan =
        RunPak({"pack", "--update", "--rehash", "--dry-run", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    ASSERT_EQ(plan.exit_code, 0) << plan.err;
    EXPECT_EQ(plan.out, HostLines("Extentions: wav ogg ym jpg png zip \n"
                                  "compressed  data\\empty.txt\n"
                                  "stored      data\\music\\theme.ogg\n"
                                  "compressed  data\\readme.txt\n"
                                  "reused      data\\sub\\deep\\notes.txt\n"
                                  "reused      data\\sub\\level.txt\n"
                                  "\n5 files: 2 reused, 2 compressed, 1 stored, 0 failing (dry run: nothing written)\n"));
    EXPECT_TRUE(ReadBytes(dir.Sub("game.pak")) == archive);
    EXPECT_TRUE(ReadBytes(caches[0]) == cache);
}

#ifndef _WIN32
// Two updates of one archive at once: each writes its archive and its cache whole under a
// temporary name, so what stays is a full pack's archive and a cache the next update can use.
TEST(PackUpdateTest, TwoUpdatesAtOnce)
{
    TempDir dir;
    WriteGame(dir.Sub("data"));
    WriteBytes(dir.Sub("data/Sub/Big.txt"), GameTextLike(3u << 20));
    ASSERT_EQ(RunPak({"pack", "-q", "data", "game.pak"}, dir.path).exit_code, 0);
    WriteBytes(dir.Sub("data/ReadMe.txt"), "changed for both");
    PakStartOptions start;
    PakPiped first, second;
    ASSERT_TRUE(StartPakPiped({"pack", "--update", "data", "game.pak"}, dir.path, start, &first));
    ASSERT_TRUE(StartPakPiped({"pack", "--update", "data", "game.pak"}, dir.path, start, &second));
    std::string out, err;
    int first_status = WaitForPak(&first, &out, &err);
    int second_status = WaitForPak(&second, &out, &err);
    EXPECT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0) << err;
    EXPECT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0) << err;
    ASSERT_EQ(RunPak({"pack", "-q", "data", "full.pak"}, dir.path).exit_code, 0);
    EXPECT_TRUE(ReadBytes(dir.Sub("game.pak")) == ReadBytes(dir.Sub("full.pak")));
    // By content, so that the count does not depend on whether this pack falls in the second
    // the cache was written in (then the stat records could not vouch for any file).
    PakRun next = RunPak({"pack", "--update", "--rehash", "data", "game.pak"}, dir.path);
    EXPECT_TRUE(Contains(next.out, "reused: 4 files from the old archive, packed: 2")) << next.out;
    EXPECT_TRUE(ReadBytes(dir.Sub("game.pak")) == ReadBytes(dir.Sub("full.pak")));
}
#endif

// A cache folder that cannot be made costs the reuse, never the pack.
TEST(PackUpdateTest, UnusableCacheFolderStillPacks)
{
    TempDir dir;
    WriteBytes(dir.Sub("not-a-folder"), "a file where the cache folder would go");
    std::vector<PakEnv> env = {{kCacheVariable, dir.Sub("not-a-folder")}};
    WriteGame(dir.Sub("data"));
    ASSERT_EQ(RunPak({"pack", "-q", dir.Sub("data"), dir.Sub("game.pak")}, "", env).exit_code, 0);
    PakRun update = RunPak({"pack", "--update", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    ASSERT_EQ(update.exit_code, 0) << update.err;
    EXPECT_TRUE(Contains(update.out, "reused: 0 files from the old archive, packed: 5")) << update.out;
    EXPECT_EQ(update.err, "");
}

}  // namespace
