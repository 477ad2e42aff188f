// pak diff ARCHIVE FOLDER: an archive against what a pack of the folder would hold, with
// the pack's own options; exit codes as diff of two archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

const std::string kReadme = "read me, read me, read me";
const std::string kTheme = RandomBytes(3000, 7);
const std::string kDeep = "deep file\n";

// The folder the archive is packed from: a compressed file, a stored one, one a level down.
void WriteOriginal(const std::string& data)
{
    WriteBytes(data + "/ReadMe.txt", kReadme);
    WriteBytes(data + "/Music/Theme.ogg", kTheme);
    WriteBytes(data + "/Sub/File.txt", kDeep);
}

struct FolderCase {
    std::string label;
    std::function<void(const std::string& data)> change;  // applied to the folder after the pack
    std::vector<std::string> options;                     // the diff's own, before its operands
    int exit_code;
    std::string out;
};

TEST(DiffFolderTest, ChangesSinceThePack)
{
    const FolderCase cases[] = {
        {"unchanged", [](const std::string&) {}, {}, 0, ""},
        {"edited, same size",
         [](const std::string& data) { WriteBytes(data + "/ReadMe.txt", "read ME, read me, read me"); },
         {},
         1,
         "~ data\\readme.txt  (content differs)\n"},
        {"edited, other size",
         [](const std::string& data) { WriteBytes(data + "/Sub/File.txt", "deeper file\n"); },
         {},
         1,
         "~ data\\sub\\file.txt  (size 10 -> 12)\n"},
        {"a stored file's last byte",
         [](const std::string& data) {
             std::string theme = kTheme;
             theme.back() ^= 1;
             WriteBytes(data + "/Music/Theme.ogg", theme);
         },
         {},
         1,
         "~ data\\music\\theme.ogg  (content differs)\n"},
        {"added", [](const std::string& data) { WriteBytes(data + "/Sub/New.txt", "new"); }, {}, 1,
         "+ data\\sub\\new.txt\n"},
        {"removed", [](const std::string& data) { std::remove((data + "/Sub/File.txt").c_str()); }, {}, 1,
         "- data\\sub\\file.txt\n"},
        {"renamed",
         [](const std::string& data) { std::rename((data + "/ReadMe.txt").c_str(), (data + "/ReadMe2.txt").c_str()); },
         {},
         1,
         "- data\\readme.txt\n+ data\\readme2.txt\n"},
        {"only the case of a name changed: the pack lower-cases it",
         [](const std::string& data) { std::rename((data + "/ReadMe.txt").c_str(), (data + "/README.TXT").c_str()); },
         {},
         0,
         ""},
        {"method changed by -n", [](const std::string&) {}, {"-n", "ogg txt"}, 1,
         "~ data\\readme.txt  (method compressed -> stored)\n~ data\\sub\\file.txt  (method compressed -> stored)\n"},
        {"-n that keeps every method", [](const std::string&) {}, {"-n", "ogg,wav"}, 0, ""},
        {"excluded file", [](const std::string&) {}, {"--exclude", "*.ogg"}, 1, "- data\\music\\theme.ogg\n"},
        {"excluded folder with a change inside",
         [](const std::string& data) { WriteBytes(data + "/Sub/File.txt", "changed"); },
         {"--exclude", "data/sub"},
         1,
         "- data\\sub\\file.txt\n"},
        {"exclude file leaves out what was added",
         [](const std::string& data) {
             WriteBytes(data + "/Notes.psd", "layers");
             WriteBytes(data + "/../excludes.txt", "# art sources\n*.psd\n");
         },
         {"--exclude-from", "excludes.txt"},
         0,
         ""},
        {"added and removed and changed: archive order, then the folder's",
         [](const std::string& data) {
             WriteBytes(data + "/A.txt", "a");
             std::remove((data + "/Music/Theme.ogg").c_str());
             WriteBytes(data + "/ReadMe.txt", "");
         },
         {},
         1,
         "- data\\music\\theme.ogg\n~ data\\readme.txt  (size 25 -> 0)\n+ data\\a.txt\n"},
    };
    for (const FolderCase& test : cases) {
        SCOPED_TRACE(test.label);
        TempDir dir;
        WriteOriginal(dir.Sub("Data"));
        PakRun pack = RunPak({"pack", "-q", "Data", "game.pak"}, dir.path);
        ASSERT_EQ(pack.exit_code, 0) << pack.err;
        test.change(dir.Sub("Data"));
        std::vector<std::string> args = {"diff"};
        args.insert(args.end(), test.options.begin(), test.options.end());
        args.push_back("game.pak");
        args.push_back("Data");
        PakRun run = RunPak(args, dir.path);
        EXPECT_EQ(run.exit_code, test.exit_code) << run.err;
        EXPECT_EQ(run.out, HostLines(test.out));
        EXPECT_EQ(run.err, "");
    }
}

// The folder's name starts every entry name, as in a pack: a folder reached by another
// path, or one of another name, compares by its own name.
TEST(DiffFolderTest, FolderNameStartsTheNames)
{
    TempDir dir;
    WriteOriginal(dir.Sub("Data"));
    ASSERT_EQ(RunPak({"pack", "-q", "Data", "game.pak"}, dir.path).exit_code, 0);
    WriteOriginal(dir.Sub("elsewhere/Data"));
    PakRun same = RunPak({"diff", "game.pak", "elsewhere/Data/"}, dir.path);
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.out, "");
    WriteOriginal(dir.Sub("Other"));
    PakRun other = RunPak({"diff", "game.pak", "Other"}, dir.path);
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_EQ(other.out, HostLines("- data\\music\\theme.ogg\n- data\\readme.txt\n- data\\sub\\file.txt\n"
                                   "+ other\\music\\theme.ogg\n+ other\\readme.txt\n+ other\\sub\\file.txt\n"));
}

#ifndef _WIN32
// Names go through the name code page as in a pack: a Russian name packed in cp1251 is the
// same name, and read with other bytes it is another.
TEST(DiffFolderTest, NamesInTheCodePage)
{
    TempDir dir;
    WriteBytes(dir.Sub("Data/\xd0\xa2\xd0\xb5\xd1\x81\xd1\x82.txt"), "text");  // "Тест.txt" in UTF-8
    ASSERT_EQ(RunPak({"pack", "-q", "Data", "game.pak"}, dir.path).exit_code, 0);
    PakRun same = RunPak({"diff", "game.pak", "Data"}, dir.path);
    EXPECT_EQ(same.exit_code, 0) << same.err;
    EXPECT_EQ(same.out, "");
    PakRun raw = RunPak({"diff", "--name-codepage", "raw", "game.pak", "Data"}, dir.path);
    EXPECT_EQ(raw.exit_code, 1) << raw.err;
    EXPECT_EQ(raw.out, HostLines("- data\\\xd2\xe5\xf1\xf2.txt\n+ data\\\xd0\xa2\xd0\xb5\xd1\x81\xd1\x82.txt\n"));
}
#endif

TEST(DiffFolderTest, TroubleExitsWithTwo)
{
    TempDir dir;
    WriteOriginal(dir.Sub("Data"));
    ASSERT_EQ(RunPak({"pack", "-q", "Data", "game.pak"}, dir.path).exit_code, 0);

    PakRun help = RunPak({"help", "diff"});
    EXPECT_NE(help.out.find(HostLines("       pak diff [OPTIONS] ARCHIVE FOLDER\n")), std::string::npos) << help.out;

    PakRun missing = RunPak({"diff", "game.pak", "Nodata"}, dir.path);
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, HostLines("pak: cannot compare with folder 'Nodata': no such folder\n"));

    PakRun file = RunPak({"diff", "--exclude", "*.psd", "game.pak", "Data/ReadMe.txt"}, dir.path);
    EXPECT_EQ(file.exit_code, 2);
    EXPECT_EQ(file.err, HostLines("pak: cannot compare with folder 'Data/ReadMe.txt': not a folder\n"));

    WriteBytes(dir.Sub("junk.pak"), "junk");
    PakRun junk = RunPak({"diff", "junk.pak", "Data"}, dir.path);
    EXPECT_EQ(junk.exit_code, 2);
    EXPECT_EQ(junk.out, "");
    EXPECT_EQ(junk.err, HostLines("ERROR: unknown header.\n"
                                  "pak: cannot read archive 'junk.pak': not a PAK archive (it does not start with "
                                  "\"PAK\")\n"));

    // A damaged entry is trouble, as in a diff of two archives, even when the file differs
    // from it anyway.
    std::string bytes = ReadBytes(dir.Sub("game.pak"));
    for (const CraftRecord& record : ReadArchive(bytes).records)
        if (record.name == "data\\readme.txt")
            bytes[record.ofs + 4] ^= 0x77;
    WriteBytes(dir.Sub("bad.pak"), bytes);
    for (const char* readme : {"read me, read me, read me", "other text"}) {
        SCOPED_TRACE(readme);
        WriteBytes(dir.Sub("Data/ReadMe.txt"), readme);
        PakRun bad = RunPak({"diff", "bad.pak", "Data"}, dir.path);
        EXPECT_EQ(bad.exit_code, 2);
        EXPECT_EQ(bad.err.find("pak: cannot read entry 'data\\readme.txt' of archive 'bad.pak': "), 0u) << bad.err;
    }

#ifndef _WIN32
    // A pack of the folder would fail (two files of one archive name): nothing to compare.
    WriteOriginal(dir.Sub("Clash"));
    WriteBytes(dir.Sub("Clash/README.TXT"), "clash");
    PakRun clash = RunPak({"diff", "game.pak", "Clash"}, dir.path);
    EXPECT_EQ(clash.exit_code, 2);
    EXPECT_TRUE(EndsWith(clash.err, HostLines("pak: cannot compare archive 'game.pak' with folder 'Clash': packing "
                                              "the folder would fail\n")))
        << clash.err;
#endif
}

// A file larger than an archive holds (a sparse one, 3 GiB): the pack stops at it, so the
// dry run fails naming it, and the diff cannot compare, as the pack cannot pack.
TEST(DiffFolderTest, FileTooLargeFailsAsThePackWould)
{
    TempDir dir;
    WriteOriginal(dir.Sub("data"));
    ASSERT_EQ(RunPak({"pack", "-q", "data", "game.pak"}, dir.path).exit_code, 0);
    WriteBytes(dir.Sub("data/huge.bin"), "");
    std::filesystem::resize_file(dir.Sub("data/huge.bin"), 3ll << 30);
    const std::string reason = "huge.bin': too large for a PAK archive (2 GiB at most)";

    PakRun pack = RunPak({"pack", "data", "other.pak"}, dir.path);
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_TRUE(Contains(pack.err, "too large for a PAK archive (2 GiB at most)")) << pack.err;

    PakRun dry = RunPak({"pack", "--dry-run", "data", "other.pak"}, dir.path);
    EXPECT_EQ(dry.exit_code, 1) << dry.out;
    EXPECT_TRUE(Contains(dry.out, "fails       data")) << dry.out;
    EXPECT_TRUE(Contains(dry.out, "1 failing (dry run: nothing written)")) << dry.out;
    EXPECT_TRUE(Contains(dry.err, reason)) << dry.err;

    PakRun diff = RunPak({"diff", "game.pak", "data"}, dir.path);
    EXPECT_EQ(diff.exit_code, 2) << diff.out;
    EXPECT_EQ(diff.out, "");
    EXPECT_TRUE(Contains(diff.err, reason)) << diff.err;
    EXPECT_TRUE(Contains(diff.err, "packing the folder would fail")) << diff.err;
}

}  // namespace
