// Where a pack's archive and an unpack's files are written: temporary names that fit
// wherever the final names fit, archives written through links, and the replaced
// archive's mode and owner kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/packing/packer.h"
#include "engine/platform/temp_files.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int result;
    std::string log;
    std::vector<std::string> warnings;
};

Outcome PackIn(const std::string& cwd, const char* folder, const std::string& output)
{
    ReportCapture capture;
    CurrentDirGuard cd(cwd);
    int result = PackFolder(folder, output.c_str(), "", nullptr);
    return Outcome{result, capture.log, capture.warnings};
}

Outcome UnpackIn(const std::string& cwd, const std::string& archive)
{
    ReportCapture capture;
    CurrentDirGuard cd(cwd);
    int result = UnpackArchive(archive.c_str());
    return Outcome{result, capture.log, capture.warnings};
}

std::vector<std::string> NamesIn(const std::string& archive_bytes)
{
    std::vector<std::string> names;
    for (const CraftRecord& record : ReadArchive(archive_bytes).records)
        names.push_back(record.name);
    return names;
}

std::string Text(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

struct TempNameCase {
    std::string final_path;
    unsigned number;
    std::string temp_path;
};

// A temporary name keeps the start of the final name, never more than leaves it as long
// as the final name, and never cuts a UTF-8 character in two.
TEST(TempNames, KeepTheStartOfTheFinalNameWithinItsLength)
{
    const std::string n255(255, 'n');
    const std::string cyrillic = "\xD0\xB8\xD0\xB3\xD1\x80\xD0\xB0";  // 8 bytes, 4 letters
    const std::vector<TempNameCase> cases = {
        {"a", 0x1a2b3c4d, "1a2b3c4d.partial.pak"},
        {"game.pak", 0xdeadbeef, "deadbeef.partial.pak"},
        {"out/game.pak", 0x00000001, "out/00000001.partial.pak"},
        {std::string(21, 'x'), 0, "00000000.partial.pak"},
        {std::string(22, 'x'), 0, "x.00000000.partial.pak"},
        {"data/sub/" + n255, 0xffffffff, "data/sub/" + std::string(234, 'n') + ".ffffffff.partial.pak"},
        // 234 bytes kept would end in the first byte of a letter: the whole letter goes.
        {std::string(233, 'a') + cyrillic + std::string(14, 'z'), 7,
         std::string(233, 'a') + ".00000007.partial.pak"},
        {std::string(232, 'a') + cyrillic + std::string(15, 'z'), 7,
         std::string(232, 'a') + cyrillic.substr(0, 2) + ".00000007.partial.pak"},
    };
    for (const TempNameCase& c : cases) {
        SCOPED_TRACE(c.final_path);
        std::string temp = TempNameBeside(c.final_path, c.number);
        EXPECT_EQ(temp, c.temp_path);
        EXPECT_TRUE(EndsWith(temp, kTempFileSuffix));
    }
}

// Names at the host's limit pack and unpack, as the names of entries' files and as the
// archive's own name: on POSIX names of up to 255 bytes (one in Cyrillic letters, whose
// temporary name is cut at a letter's start), on Windows paths of up to 259 characters.
TEST(TempNames, NamesAtTheHostsLimitPackAndUnpack)
{
    TempDir dir;
#ifdef _WIN32
    const size_t file_room = 259 - dir.Sub("out/data/").size();
    const std::vector<size_t> file_lengths = {file_room - 1, file_room};
    const std::vector<size_t> archive_lengths = {259 - dir.Sub("").size()};
#else
    const std::vector<size_t> file_lengths = {234, 235, 250, 255};
    const std::vector<size_t> archive_lengths = {250, 255};
#endif
    std::vector<std::string> files;
    for (size_t length : file_lengths) {
        std::string name = std::to_string(length) + std::string(length - 3, 'f');
        files.push_back(name);
        WriteBytes(dir.Sub("data/" + name), "content of " + name);
    }
#ifndef _WIN32
    const std::string letters = "\xD0\xBF\xD1\x80\xD0\xB8";
    std::string russian = std::string(1, 'r');
    while (russian.size() + letters.size() <= 255)
        russian += letters;
    russian += std::string(255 - russian.size(), 'r');
    files.push_back(russian);
    WriteBytes(dir.Sub("data/" + russian), "content of the Cyrillic name");
#endif
    for (size_t archive_length : archive_lengths) {
        SCOPED_TRACE(archive_length);
        std::string archive = std::string(archive_length - 4, 'a') + ".pak";
        WriteBytes(dir.Sub(archive), "the earlier archive");
        Outcome packed = PackIn(dir.path, "data", dir.Sub(archive));
        ASSERT_EQ(packed.result, 1) << packed.log << Text(packed.warnings);
        EXPECT_EQ(NamesIn(ReadBytes(dir.Sub(archive))).size(), files.size());

        fs::create_directories(dir.Sub("out"));
        Outcome unpacked = UnpackIn(dir.Sub("out"), dir.Sub(archive));
        ASSERT_EQ(unpacked.result, 1) << unpacked.log << Text(unpacked.warnings);
        for (const std::string& name : files)
            EXPECT_EQ(ReadBytes(dir.Sub("out/data/" + name)), ReadBytes(dir.Sub("data/" + name))) << name;
        EXPECT_EQ(ListTree(dir.Sub("out/data")).size(), files.size());
        fs::remove_all(dir.Sub("out"));
        fs::remove(dir.Sub(archive));
    }
}

#ifndef _WIN32

struct LinkCase {
    const char* title;
    std::vector<std::pair<std::string, std::string>> links;  // link path, what it holds
    std::string output;                                      // the path the pack is given
    std::string target;                                      // the file the archive lands in
};

// A link at the output path is written through, as tar and zip write through it: the file
// it leads to (through every link of a chain) gets the new archive and the links stay.
TEST(ArchiveThroughLinks, TheLinkStaysAndItsTargetIsReplaced)
{
    const std::vector<LinkCase> cases = {
        {"a link to a folder elsewhere", {{"game.pak", "shared/real.pak"}}, "game.pak", "shared/real.pak"},
        {"an absolute link", {{"game.pak", "@/shared/real.pak"}}, "game.pak", "shared/real.pak"},
        {"a chain of relative links",
         {{"game.pak", "links/step.pak"}, {"links/step.pak", "../shared/real.pak"}},
         "game.pak",
         "shared/real.pak"},
        {"a link whose target does not exist yet", {{"game.pak", "shared/new.pak"}}, "game.pak", "shared/new.pak"},
        {"a link into the folder being packed, not named .pak",
         {{"game.pak", "data/real.bin"}},
         "game.pak",
         "data/real.bin"},
        {"a link inside the folder being packed", {{"data/game.bin", "../shared/real.pak"}}, "data/game.bin",
         "shared/real.pak"},
        {"a link in the folder to the archive, by another name",
         {{"data/alias.bin", "../shared/real.pak"}},
         "shared/real.pak",
         "shared/real.pak"},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        WriteBytes(dir.Sub("data/a.txt"), "alpha");
        WriteBytes(dir.Sub("shared/real.pak"), "the earlier archive");
        if (c.target == "data/real.bin")
            WriteBytes(dir.Sub(c.target), "the earlier archive, in the folder");
        MakeFolders(dir.Sub("links"));
        for (const auto& link : c.links) {
            std::string to = link.second[0] == '@' ? dir.path + link.second.substr(1) : link.second;
            ASSERT_EQ(symlink(to.c_str(), dir.Sub(link.first).c_str()), 0) << link.first;
        }
        Outcome packed = PackIn(dir.path, "data", dir.Sub(c.output));
        ASSERT_EQ(packed.result, 1) << packed.log << Text(packed.warnings);
        EXPECT_EQ(Text(packed.warnings), "");
        // Only a.txt: neither the link nor the file it leads to is packed into the archive.
        EXPECT_EQ(NamesIn(ReadBytes(dir.Sub(c.target))), std::vector<std::string>{"data\\a.txt"});
        for (const auto& link : c.links)
            EXPECT_TRUE(fs::is_symlink(dir.Sub(link.first))) << link.first;
        EXPECT_TRUE(fs::equivalent(dir.Sub(c.output), dir.Sub(c.target)));
        // No temporary file is left anywhere.
        for (const auto& item : fs::recursive_directory_iterator(dir.path))
            EXPECT_FALSE(EndsWith(item.path().string(), kTempFileSuffix)) << item.path();
    }
}

TEST(ArchiveThroughLinks, LinksThatLeadNowhereWritableFailAndStay)
{
    struct Case {
        const char* title;
        std::vector<std::pair<std::string, std::string>> links;
        std::string warning;  // after "cannot create archive '<dir>/"
    };
    const std::vector<Case> cases = {
        {"a target in a missing folder", {{"game.pak", "missing/real.pak"}},
         "missing/real.pak': No such file or directory\n"},
        {"a loop", {{"game.pak", "again.pak"}, {"again.pak", "game.pak"}},
         "game.pak': Too many levels of symbolic links\n"},
        {"a link to a folder", {{"game.pak", "shared"}}, "game.pak': it is a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        WriteBytes(dir.Sub("data/a.txt"), "alpha");
        MakeFolders(dir.Sub("shared"));
        for (const auto& link : c.links)
            ASSERT_EQ(symlink(link.second.c_str(), dir.Sub(link.first).c_str()), 0);
        Outcome packed = PackIn(dir.path, "data", dir.Sub("game.pak"));
        EXPECT_EQ(packed.result, 0);
        EXPECT_TRUE(EndsWith(packed.log, "ERROR: can't create output file.\r\n")) << packed.log;
        EXPECT_EQ(Text(packed.warnings), "cannot create archive '" + dir.path + "/" + c.warning);
        for (const auto& link : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir.Sub(link.first)));
            EXPECT_EQ(fs::read_symlink(dir.Sub(link.first)).string(), link.second);
        }
        EXPECT_EQ(ListTree(dir.Sub("shared")), std::vector<std::string>{});
    }
}

// The archive a pack replaces keeps its permissions, and its owner and group where the
// process may give them (root may; others keep what they can).
TEST(ArchiveMode, TheReplacedArchiveKeepsItsModeAndOwner)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    const std::string archive = dir.Sub("game.pak");
    for (mode_t mode : {0640, 0600, 0444, 0664}) {
        SCOPED_TRACE(mode);
        WriteBytes(archive, "the earlier archive");
        ASSERT_EQ(chmod(archive.c_str(), mode), 0);
        const uid_t owner = geteuid() == 0 ? 4321 : geteuid();
        const gid_t group = geteuid() == 0 ? 4322 : getegid();
        ASSERT_EQ(chown(archive.c_str(), owner, group), 0);
        Outcome packed = PackIn(dir.path, "data", archive);
        ASSERT_EQ(packed.result, 1) << packed.log;
        struct stat info;
        ASSERT_EQ(stat(archive.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(info.st_uid, owner);
        EXPECT_EQ(info.st_gid, group);
        EXPECT_EQ(NamesIn(ReadBytes(archive)), std::vector<std::string>{"data\\a.txt"});
    }
    // A new archive gets the mode new files get.
    fs::remove(archive);
    mode_t mask = umask(022);
    Outcome packed = PackIn(dir.path, "data", archive);
    umask(mask);
    ASSERT_EQ(packed.result, 1);
    struct stat info;
    ASSERT_EQ(stat(archive.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

#endif  // !_WIN32

}  // namespace
