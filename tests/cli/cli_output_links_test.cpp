// An output link is followed only where the kernel's rule for shared sticky folders
// (protected_symlinks) would let this user follow it, whatever the machine's setting: in
// a sticky folder that every user may write to, another user's link is refused before
// any file is read, by pack, pack --update, add and delete; a link of the user's own, or
// of the folder's owner, is written through as anywhere else. Needs root, to give links
// away (chown -h).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

const uid_t kOtherUser = 12345;

#define REQUIRE_ROOT()                                                   \
    if (geteuid() != 0)                                                  \
    GTEST_SKIP() << "needs root to make links owned by another user"

// A link at path to target, owned by owner.
void MakeLink(const std::string& target, const std::string& path, uid_t owner)
{
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(lchown(path.c_str(), owner, (gid_t)-1), 0) << path;
}

void MakeSharedFolder(const std::string& path, uid_t owner)
{
    MakeFolders(path);
    ASSERT_EQ(chmod(path.c_str(), 01777), 0);
    ASSERT_EQ(chown(path.c_str(), owner, (gid_t)-1), 0);
}

// The names in one folder, sorted, links not followed.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Refused {
    const char* label;
    std::vector<std::string> args;
};

TEST(OutputLinks, AnotherUsersLinkInASharedStickyFolderIsRefusedBeforeAnythingIsRead)
{
    REQUIRE_ROOT();
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), GameTextLike(3000));
    WriteBytes(dir.Sub("victim/notes.txt"), "the victim's notes");
    WriteBytes(dir.Sub("victim/old.pak"), "");
    ASSERT_EQ(RunPak({"pack", "-q", "data", "victim/old.pak"}, dir.path).exit_code, 0);
    std::string old_archive = ReadBytes(dir.Sub("victim/old.pak"));
    MakeSharedFolder(dir.Sub("shared"), 0);
    MakeSharedFolder(dir.Sub("shared/inner"), 0);
    MakeLink(dir.Sub("victim/notes.txt"), dir.Sub("shared/game.pak"), kOtherUser);
    MakeLink(dir.Sub("victim/old.pak"), dir.Sub("shared/old.pak"), kOtherUser);
    // Further on in a chain: the first link is root's own, the one it leads to is not.
    MakeLink(dir.Sub("victim/notes.txt"), dir.Sub("shared/inner/hop"), kOtherUser);
    MakeLink("inner/hop", dir.Sub("shared/chain.pak"), 0);
    // A folder of the path: another user's link to a folder.
    MakeLink(dir.Sub("victim"), dir.Sub("shared/there"), kOtherUser);
    const Refused cases[] = {
        {"pack", {"pack", "data", "shared/game.pak"}},
        {"pack --update", {"pack", "--update", "data", "shared/old.pak"}},
        {"add", {"add", "shared/old.pak", "data/a.txt"}},
        {"delete", {"delete", "shared/old.pak", "data/a.txt"}},
        {"a link further on in the chain", {"pack", "data", "shared/chain.pak"}},
        {"a linked folder of the path", {"pack", "data", "shared/there/notes.txt"}},
        {"add through a linked folder", {"add", "shared/there/old.pak", "data/a.txt"}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        PakRun run = RunPak(c.args, dir.path);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(Contains(run.err, "belongs to another user (uid 12345) in the sticky folder '")) << run.err;
        EXPECT_TRUE(Contains(run.err, "so it is not followed")) << run.err;
        EXPECT_EQ(run.out.find("data\\a.txt"), std::string::npos) << "no file was packed: " << run.out;
        EXPECT_EQ(ReadBytes(dir.Sub("victim/notes.txt")), "the victim's notes");
        EXPECT_EQ(ReadBytes(dir.Sub("victim/old.pak")), old_archive);
    }
    EXPECT_EQ(ListTree(dir.Sub("victim")), (std::vector<std::string>{"notes.txt", "old.pak"}));
    EXPECT_EQ(NamesIn(dir.Sub("shared")), (std::vector<std::string>{"chain.pak", "game.pak", "inner", "old.pak", "there"}))
        << "nothing was written in the shared folder";
    EXPECT_EQ(NamesIn(dir.Sub("shared/inner")), (std::vector<std::string>{"hop"}));
}

TEST(OutputLinks, ALinkOfTheUserOrOfTheFoldersOwnerIsWrittenThrough)
{
    REQUIRE_ROOT();
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), GameTextLike(3000));
    MakeFolders(dir.Sub("mine"));
    MakeSharedFolder(dir.Sub("shared"), 0);
    MakeSharedFolder(dir.Sub("theirs"), kOtherUser);
    MakeLink(dir.Sub("mine/own.pak"), dir.Sub("shared/own.pak"), 0);
    MakeLink(dir.Sub("mine/owners.pak"), dir.Sub("theirs/owners.pak"), kOtherUser);
    // Outside a sticky folder another user's link is followed as ever.
    MakeLink(dir.Sub("mine/plain.pak"), dir.Sub("mine/link.pak"), kOtherUser);
    for (const char* output : {"shared/own.pak", "theirs/owners.pak", "mine/link.pak"}) {
        SCOPED_TRACE(output);
        PakRun run = RunPak({"pack", "-q", "data", output}, dir.path);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        struct stat info;
        EXPECT_EQ(lstat(dir.Sub(output).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
    }
    for (const char* target : {"mine/own.pak", "mine/owners.pak", "mine/plain.pak"})
        EXPECT_EQ(ReadArchive(ReadBytes(dir.Sub(target))).records.size(), 1u) << target;
    EXPECT_EQ(RunPak({"add", "-q", "shared/own.pak", "data/a.txt"}, dir.path).exit_code, 0);
}

}  // namespace
#endif
