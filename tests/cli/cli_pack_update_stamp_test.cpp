// pak pack --update by stat records: a file whose size, times, inode and device are those
// the cache recorded is taken from the old archive unread, any other is checked by content,
// an archive that already is the pack's is left as it is, and a moved or copied archive
// finds its cache by its own bytes. Whatever changed, the result is a full pack's bytes.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;


// A record whose file's times fall in the second its cache was written cannot vouch for
// the file. Waits until files written before the call are out of that second for a cache
// written after it.
void WaitPastTheSecond()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    auto next = time_point_cast<seconds>(now) + seconds(1) + milliseconds(150);
    std::this_thread::sleep_until(next);
}

// What shows that an archive file was left alone: its inode and modification time.
struct FileMark {
    ino_t inode = 0;
    struct timespec modified = {};
};

FileMark MarkOf(const std::string& path)
{
    struct stat info = {};
    stat(path.c_str(), &info);
    return FileMark{info.st_ino, info.st_mtim};
}

bool SameMark(const FileMark& a, const FileMark& b)
{
    return a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// Rewrites a file in place (the same inode) with other bytes of the same size.
void RewriteInPlace(const std::string& path)
{
    std::string bytes = ReadBytes(path);
    bytes[bytes.size() / 2] ^= 0x20;
    WriteBytes(path, bytes);
}

std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

struct Place {
    std::string dir, data, archive;
};

struct StampCase {
    const char* label;
    std::function<void(Place* place)> change;  // between the pack and the update; may move things
    std::vector<std::string> options;          // of the update
    int reused;
    bool left_alone;  // the update leaves the archive file as it was
};

const char kUnchangedLine[] = "unchanged: the archive already is what this pack writes, and is left as it is";

TEST(PackUpdateStampTest, EqualsAFullPackWhateverChangedBesideTheTimes)
{
    const StampCase cases[] = {
        // Four entries with bytes (the empty one has none to take).
        {"nothing changed", [](Place*) {}, {}, 4, true},
        {"nothing changed, checked by content", [](Place*) {}, {"--rehash"}, 3, false},
        {"rewritten in place within the second, same size",
         [](Place* p) { RewriteInPlace(p->data + "/Sub/Level.txt"); }, {}, 3, false},
        {"rewritten in place, its time set back with touch -r",
         [](Place* p) {
             WriteBytes(p->dir + "/ref", "");
             ASSERT_EQ(Shell("touch -r '" + p->data + "/Sub/Level.txt' '" + p->dir + "/ref'"), 0);
             RewriteInPlace(p->data + "/Sub/Level.txt");
             ASSERT_EQ(Shell("touch -r '" + p->dir + "/ref' '" + p->data + "/Sub/Level.txt'"), 0);
         },
         {}, 3, false},
        {"a stored file rewritten, its time set back",
         [](Place* p) {
             std::string path = p->data + "/Music/Theme.ogg";
             fs::file_time_type time = fs::last_write_time(path);
             RewriteInPlace(path);
             fs::last_write_time(path, time);
         },
         {}, 3, false},
        {"replaced by another of the same size and times (cp -p, then mv)",
         [](Place* p) {
             std::string path = p->data + "/ReadMe.txt";
             std::string other = ReadBytes(path);
             other[0] ^= 0x20;
             WriteBytes(p->dir + "/other.txt", other);
             ASSERT_EQ(Shell("touch -r '" + path + "' '" + p->dir + "/other.txt'"), 0);
             ASSERT_EQ(Shell("cp -p '" + p->dir + "/other.txt' '" + p->dir + "/copy.txt'"), 0);
             ASSERT_EQ(Shell("mv '" + p->dir + "/copy.txt' '" + path + "'"), 0);
         },
         {}, 3, false},
        {"copied over with cp -p",
         [](Place* p) {
             std::string path = p->data + "/Sub/Deep/Notes.txt";
             WriteBytes(p->dir + "/notes.txt", "notes, notes and MORE notes");
             ASSERT_EQ(Shell("touch -r '" + path + "' '" + p->dir + "/notes.txt'"), 0);
             ASSERT_EQ(Shell("cp -p '" + p->dir + "/notes.txt' '" + path + "'"), 0);
         },
         {}, 3, false},
        // Stat records vouch for the old bytes only while the archive is the file the pack
        // wrote: patched in place, its entries are checked by content, and the patched one
        // (Level.txt) is compressed again.
        {"an entry's stored bytes changed in place behind the cache's back",
         [](Place* p) {
             std::string bytes = ReadBytes(p->archive);
             ArchiveView view = ReadArchive(bytes);
             ASSERT_TRUE(view.ok);
             for (const CraftRecord& record : view.records)
                 if (record.name == "data\\sub\\level.txt")
                     bytes[(size_t)record.ofs + (size_t)record.szc / 2] ^= 0x01;
             std::fstream file(p->archive, std::ios::in | std::ios::out | std::ios::binary);
             file.write(bytes.data(), (std::streamsize)bytes.size());
         },
         {}, 2, false},
        {"the archive moved",
         [](Place* p) {
             fs::rename(p->archive, p->dir + "/moved.pak");
             p->archive = p->dir + "/moved.pak";
         },
         {}, 4, true},
        {"the archive and the folder copied (a fresh checkout)",
         [](Place* p) {
             fs::create_directories(p->dir + "/checkout");
             fs::copy(p->data, p->dir + "/checkout/data", fs::copy_options::recursive);
             fs::copy_file(p->archive, p->dir + "/checkout/game.pak");
             p->data = p->dir + "/checkout/data";
             p->archive = p->dir + "/checkout/game.pak";
         },
         {}, 3, false},
        {"a file added", [](Place* p) { WriteBytes(p->data + "/Sub/New.txt", GameTextLike(700)); }, {}, 4, false},
        {"a file removed", [](Place* p) { fs::remove(p->data + "/ReadMe.txt"); }, {}, 3, false},
        {"another -n list", [](Place*) {}, {"-n", "txt"}, 0, false},
    };
    // Every case's folder is written first, so that one wait puts them all out of the
    // second their caches are written in; the changes then come within the second.
    const size_t count = sizeof cases / sizeof cases[0];
    std::vector<std::unique_ptr<TempDir>> dirs;
    for (size_t i = 0; i < count; i++) {
        dirs.push_back(std::make_unique<TempDir>());
        WriteGame(dirs.back()->Sub("data"));
    }
    WaitPastTheSecond();
    for (size_t i = 0; i < count; i++) {
        const StampCase& c = cases[i];
        SCOPED_TRACE(c.label);
        const TempDir& dir = *dirs[i];
        Place place = {dir.path, dir.Sub("data"), dir.Sub("game.pak")};
        std::vector<PakEnv> env = {{"XDG_CACHE_HOME", dir.Sub("cache")}};
        ASSERT_EQ(RunPak({"pack", "-q", place.data, place.archive}, "", env).exit_code, 0);
        c.change(&place);
        FileMark before = MarkOf(place.archive);
        std::string old_bytes = ReadBytes(place.archive);
        PakRun update = RunPak(Joined({"pack", "--update"}, Joined(c.options, {place.data, place.archive})), "", env);
        ASSERT_EQ(update.exit_code, 0) << update.err;
        PakRun full = RunPak(Joined({"pack", "-q"}, Joined(c.options, {place.data, dir.Sub("full.pak")})), "", env);
        ASSERT_EQ(full.exit_code, 0) << full.err;
        ExpectUpdateIsFullPack(update, place.archive, dir.Sub("full.pak"), c.reused);
        EXPECT_EQ(Contains(update.out, kUnchangedLine), c.left_alone) << update.out;
        EXPECT_EQ(SameMark(before, MarkOf(place.archive)), c.left_alone);
        if (c.left_alone) {
            EXPECT_TRUE(ReadBytes(place.archive) == old_bytes);
        }
        EXPECT_EQ(update.err, "");
    }
}

// The log of an update that leaves the archive is a full pack's, but for the counts and
// the line that says so; and the next update after a real change still reuses by stamp.
TEST(PackUpdateStampTest, LeftArchiveLogsAsAFullPack)
{
    TempDir dir;
    std::vector<PakEnv> env = {{"XDG_CACHE_HOME", dir.Sub("cache")}};
    WriteGame(dir.Sub("data"));
    WaitPastTheSecond();
    ASSERT_EQ(RunPak({"pack", dir.Sub("data"), dir.Sub("game.pak")}, "", env).exit_code, 0);
    PakRun update = RunPak({"pack", "--update", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    PakRun full = RunPak({"pack", dir.Sub("data"), dir.Sub("full.pak")}, "", env);
    ASSERT_EQ(update.exit_code, 0);
    std::string lines = HostLines(std::string("reused: 4 files from the old archive, packed: 1 (compressed: 1, stored: 0)\n") +
                                  kUnchangedLine + "\n");
    size_t at = update.out.find(lines);
    ASSERT_NE(at, std::string::npos) << update.out;
    std::string rest = update.out.substr(0, at) + update.out.substr(at + lines.size());
    // The full pack's log names its own archive nowhere: the two logs are the same.
    EXPECT_EQ(rest, full.out);

    // One edit: only that file is read; the rest still comes by stamp.
    WriteBytes(dir.Sub("data/ReadMe.txt"), GameTextLike(3100));
    PakRun edited = RunPak({"pack", "--update", dir.Sub("data"), dir.Sub("game.pak")}, "", env);
    EXPECT_TRUE(Contains(edited.out, "reused: 3 files from the old archive, packed: 2 (compressed: 2, stored: 0)"))
        << edited.out;
    ASSERT_EQ(RunPak({"pack", "-q", dir.Sub("data"), dir.Sub("full.pak")}, "", env).exit_code, 0);
    EXPECT_TRUE(ReadBytes(dir.Sub("game.pak")) == ReadBytes(dir.Sub("full.pak")));
}

}  // namespace
#endif
