// pak cat (entries' bytes to standard output) and pak diff (two archives compared, exit codes as cmp).
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

// Bytes that a text-mode stream or a careless copy would change.
const std::string kBinary = std::string("\r\n\0\x1a\xff binary\n", 13);

// The last field chooses compression: readme.txt and packed.dat are deflated, raw.dat is kept as
// it is. Record order matters to the tests below, since a folder given to cat and the lines of
// diff are expected to follow it.
const std::vector<CraftFile> kFiles = {
    {"data\\readme.txt", "read me, read me, read me", true},
    {"data\\bin\\raw.dat", kBinary, false},
    {"data\\bin\\packed.dat", kBinary + kBinary, true},
};

// The names are asked for in the reverse of their record order, and the first differs from its
// record in case and slashes, so the match has to ignore both.
TEST(CatTest, WritesTheEntriesBytesInTheOrderAsked)
{
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive(kFiles));
    PakRun run = RunPak({"cat", "game.pak", "DATA/bin/packed.dat", "data\\readme.txt"}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Compared without HostLines, unlike error text: the entries' own \r\n, zero and 0x1a bytes
    // must arrive unchanged.
    EXPECT_EQ(run.out, kBinary + kBinary + "read me, read me, read me");

    // A folder name stands for the entries under it: 13 bytes of raw.dat and 26 of packed.dat.
    // Both repeat kBinary, so this checks the total content but cannot tell which entry came
    // first.
    PakRun folder = RunPak({"cat", "game.pak", "data/bin"}, dir.path);
    EXPECT_EQ(folder.out, kBinary + kBinary + kBinary);
}

// The first name does match, yet nothing of it may appear: names have to be resolved before the
// first byte is written.
TEST(CatTest, MissingNameWritesNothing)
{
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive(kFiles));
    PakRun run = RunPak({"cat", "game.pak", "data/readme.txt", "data/nope.txt"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, HostLines("pak: no entry of archive 'game.pak' matches 'data/nope.txt'\n"));
}

TEST(CatTest, DamagedEntryIsNotHalfWritten)
{
    TempDir dir;
    std::string bytes = CraftArchive(kFiles);
    // A zlib stream ends in a four-byte sum, at szc - 4 to szc - 1, so szc - 3 is its second byte.
    // The data before it still inflates in full, and the empty output below shows that an entry
    // this small is held back until its sum is checked.
    for (const CraftRecord& record : ReadArchive(bytes).records)
        if (record.name == "data\\bin\\packed.dat")
            bytes[record.ofs + record.szc - 3] ^= 0x77;
    WriteBytes(dir.Sub("game.pak"), bytes);
    PakRun run = RunPak({"cat", "game.pak", "data/bin/packed.dat"}, dir.path);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // The flipped byte lies in the stream's Adler-32 sum: zlib's own words for that.
    EXPECT_EQ(run.err, HostLines("pak: cannot read entry 'data\\bin\\packed.dat' of archive 'game.pak': its zlib "
                                 "data is damaged (incorrect data check)\n"));
}

// One archive to compare with old.pak, and what diff should then give. The lines in out end in a
// plain \n, as ExpectDiffs passes them through HostLines.
struct DiffCase {
    std::string label;
    std::vector<CraftFile> second;
    int exit_code;
    std::string out;
};

// Diffs dir's old.pak against an archive of each case's files: exit code and lines.
template <size_t N>
void ExpectDiffs(const TempDir& dir, const DiffCase (&cases)[N])
{
    // The caller must have written old.pak already; new.pak is overwritten for each case. The
    // checks are EXPECTs, so one failing case does not hide the later ones.
    for (const DiffCase& diff : cases) {
        SCOPED_TRACE(diff.label);
        WriteBytes(dir.Sub("new.pak"), CraftArchive(diff.second));
        PakRun run = RunPak({"diff", "old.pak", "new.pak"}, dir.path);
        EXPECT_EQ(run.exit_code, diff.exit_code);
        EXPECT_EQ(run.out, HostLines(diff.out));
        EXPECT_EQ(run.err, "");
    }
}

TEST(DiffTest, AddedRemovedAndChangedEntries)
{
    // Compressed sizes are computed with ZlibCompress because they depend on the zlib in use;
    // stored ones are literal, such as 25 for the readme text. In the last case changes and
    // removals come in the old archive's order and additions after them, and a changed size is
    // reported without "content differs".
    const DiffCase cases[] = {
        {"same", kFiles, 0, ""},
        {"same content, stored instead of compressed",
         {{"data\\readme.txt", "read me, read me, read me", false}, kFiles[1], kFiles[2]},
         1,
         "~ data\\readme.txt  (method compressed -> stored, stored size " +
             std::to_string(ZlibCompress("read me, read me, read me").size()) + " -> 25)\n"},
        {"same size, other bytes",
         {{"data\\readme.txt", "read ME, read me, read me", true}, kFiles[1], kFiles[2]},
         1,
         "~ data\\readme.txt  (content differs, stored size " +
             std::to_string(ZlibCompress("read me, read me, read me").size()) + " -> " +
             std::to_string(ZlibCompress("read ME, read me, read me").size()) + ")\n"},
        {"other size, one removed, one added",
         {kFiles[0], {"data\\bin\\raw.dat", "short", false}, {"data\\new.txt", "new", true}},
         1,
         "~ data\\bin\\raw.dat  (size 13 -> 5, stored size 13 -> 5)\n- data\\bin\\packed.dat\n+ data\\new.txt\n"},
    };
    TempDir dir;
    WriteBytes(dir.Sub("old.pak"), CraftArchive(kFiles));
    ExpectDiffs(dir, cases);
}

// Records of one name are paired in their order: an archive with repeated names equals
// itself, and a change in any one of the records (not only the last, which an unpack
// leaves on disk) is a difference, named by the record's place.
TEST(DiffTest, RepeatedNamesArePairedInOrder)
{
    // Record numbers count within one name, not within the archive: "second a" is the third record
    // here but record 2 of data\a.txt. The texts are 7 and 8 bytes long, which gives the sizes in
    // the swapped case.
    const std::vector<CraftFile> repeated = {
        {"data\\a.txt", "first a", true}, {"data\\b.txt", "only b", true}, {"data\\a.txt", "second a", false}};
    const DiffCase cases[] = {
        {"itself", repeated, 0, ""},
        {"the first record changed",
         {{"data\\a.txt", "FIRST a", true}, repeated[1], repeated[2]},
         1,
         "~ data\\a.txt  (record 1: content differs)\n"},
        {"the records swapped",
         {repeated[2], repeated[1], repeated[0]},
         1,
         "~ data\\a.txt  (record 1: size 7 -> 8, method compressed -> stored, stored size " +
             std::to_string(ZlibCompress("first a").size()) + " -> 8)\n"
             "~ data\\a.txt  (record 2: size 8 -> 7, method stored -> compressed, stored size 8 -> " +
             std::to_string(ZlibCompress("first a").size()) + ")\n"},
        {"one record fewer", {repeated[0], repeated[1]}, 1, "- data\\a.txt  (record 2)\n"},
        {"one record more", {repeated[0], repeated[1], repeated[2], repeated[2]}, 1, "+ data\\a.txt  (record 3)\n"},
    };
    TempDir dir;
    WriteBytes(dir.Sub("old.pak"), CraftArchive(repeated));
    ExpectDiffs(dir, cases);
    // Here both arguments name the very same file, whereas the "itself" case compares two files of
    // equal content.
    PakRun self = RunPak({"diff", "old.pak", "old.pak"}, dir.path);
    EXPECT_EQ(self.exit_code, 0);
    EXPECT_EQ(self.out, "");
}

// Exit code 2 keeps failures apart from 1, which means a real difference, so a script can tell
// them from each other.
TEST(DiffTest, TroubleExitsWithTwo)
{
    TempDir dir;
    WriteBytes(dir.Sub("old.pak"), CraftArchive(kFiles));
    WriteBytes(dir.Sub("junk.pak"), "junk");
    PakRun junk = RunPak({"diff", "old.pak", "junk.pak"}, dir.path);
    EXPECT_EQ(junk.exit_code, 2);
    EXPECT_EQ(junk.out, "");
    EXPECT_EQ(junk.err, HostLines("ERROR: unknown header.\n"
                                  "pak: cannot read archive 'junk.pak': not a PAK archive (it does not start with "
                                  "\"PAK\")\n"));
    // The unreadable archive is now the first argument; either side failing must give 2.
    PakRun missing = RunPak({"diff", "nope.pak", "old.pak"}, dir.path);
    EXPECT_EQ(missing.exit_code, 2);

    // A damaged entry cannot be compared: trouble, not a difference.
    std::string bytes = CraftArchive(kFiles);
    // Offset 4 lies past the two-byte zlib header, inside the deflated data. How inflating fails
    // there depends on the bits hit, so only the start of the error line is checked.
    for (const CraftRecord& record : ReadArchive(bytes).records)
        if (record.name == "data\\readme.txt")
            bytes[record.ofs + 4] ^= 0x77;
    WriteBytes(dir.Sub("bad.pak"), bytes);
    PakRun bad = RunPak({"diff", "old.pak", "bad.pak"}, dir.path);
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err.find("pak: cannot read entry 'data\\readme.txt' of archive 'bad.pak': "), 0u) << bad.err;

    PakRun help = RunPak({"help", "diff"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find(HostLines("Exit codes: 0 the archives hold the same entries, 1 they differ, 2 trouble")),
              std::string::npos)
        << help.out;
}

}  // namespace
