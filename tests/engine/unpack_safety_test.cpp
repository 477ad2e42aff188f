// Unpacking never writes through what sits at an entry's path, never overwrites the
// archive it reads, and gives the same files with any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/reading/archive_check.h"
#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"
#include "engine/unpacking/unpacker.h"
#include "engine/platform/temp_files.h"
#include "support/test_support.h"

namespace {

// True when no temporary file of an unpack is left anywhere below root.
bool NoTemporaryLeft(const std::string& root)
{
    // Looks for the suffix anywhere in an item's path, not just at its end, so a folder or a
    // longer name that contains it counts as a leftover too.
    for (const std::string& item : ListTree(root)) {
        if (item.find(kTempFileSuffix) != std::string::npos)
            return false;
    }
    return true;
}

// Unpacks archive_path with the current directory at out, with this many threads.
int UnpackIn(const std::string& out, const std::string& archive_path, int threads, ReportCapture* capture = nullptr)
{
    ReleaseEntryTable();
    // A relative archive_path is looked up from out, since the directory changes before the
    // archive is opened. The test that passes plain "game.pak" relies on this order.
    CurrentDirGuard cd(out);
    // A caller that wants the log or the warnings must have made its capture before the call. A
    // second capture is made only when none was given, so the caller's one is not pushed aside.
    if (capture)
        return UnpackWithThreads(threads, archive_path.c_str());
    ReportCapture quiet;
    return UnpackWithThreads(threads, archive_path.c_str());
}

// Every file below root with its content, folders with a trailing '/'.
std::vector<std::string> TreeWithContents(const std::string& root)
{
    std::vector<std::string> items = ListTree(root);
    for (std::string& item : items) {
        // A folder adds only its name, so an empty folder still counts when two trees are
        // compared. For a file, the right side is worked out before item grows, so ReadBytes gets
        // the bare path; the result reads like "d/b.txt = garb".
        if (item.back() != '/')
            item += " = " + ReadBytes(root + "/" + item);
    }
    return items;
}

// Both entries fail, but at different points: the first only after its data has been inflated and
// its length compared, the second because its range does not fit in the archive. An earlier file
// exists just for the first, so the test covers both keeping a file and not creating one.
TEST(UnpackSafety, FailedEntryLeavesTheEarlierFileWholeAndNoTemporary)
{
    TempDir dir;
    MakeFolders(dir.Sub("out"));
    WriteBytes(dir.Sub("out/keep/x.txt"), "the earlier content");
    std::string stream = ZlibCompress("new content that will not inflate right");
    // The fields are the compressed flag, offset, stored size, unpacked size and name. Data begins
    // at offset 28, so the first record points at the real stream and only its unpacked size is
    // false: 39 bytes come out where 5 are claimed.
    std::vector<CraftRecord> records = {{1, 28, (int32_t)stream.size(), 5, "keep\\x.txt"},  // wrong sz
                                        {0, 28, 100000, 100000, "keep\\y.txt"}};          // past the end
    WriteBytes(dir.Sub("in.pak"), CraftArchiveFromRecords(records, stream));
    ReportCapture capture;
    EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("in.pak"), 1, &capture), 0);
    // The last argument of UnpackLog is the byte total of the entries that succeeded, here none.
    // The log spells names as the archive does, with a backslash, while the warnings checked below
    // use the host's separator.
    EXPECT_EQ(capture.log, UnpackLog({{"keep\\x.txt", false}, {"keep\\y.txt", false}}, 0));
    EXPECT_EQ(ReadBytes(dir.Sub("out/keep/x.txt")), "the earlier content");
    EXPECT_FALSE(FileExists(dir.Sub("out/keep/y.txt"))) << "a failed entry leaves no file of its own";
    EXPECT_TRUE(NoTemporaryLeft(dir.path));
    // Bad data is no failure of a file: each entry's warning gives the format's reason.
    std::string keep = std::string("keep") + kHostSeparator;
    std::string inflated = std::to_string(std::string("new content that will not inflate right").size());
    EXPECT_EQ(capture.warnings, (std::vector<std::string>{
                                    "cannot unpack '" + keep + "x.txt': inflates to " + inflated + " bytes, not 5",
                                    "cannot unpack '" + keep + "y.txt': data lies outside the archive"}));
}

// Each of the first five names comes down to the output folder or to a once "." and extra
// separators are dropped, so there is no file name left to write. The sixth takes the same detour
// through "." but ends in a real name, which shows that the dot alone is no reason to fail.
TEST(UnpackSafety, EntriesNamingTheOutputFolderOrAFolderFail)
{
    TempDir dir;
    MakeFolders(dir.Sub("out/a"));
    std::vector<std::string> names = {".", "a\\.", "a\\", ".\\", "a\\\\"};
    std::vector<CraftFile> files;
    std::vector<UnpackLine> lines;
    for (const std::string& name : names) {
        files.push_back({name, "data", false});
        lines.push_back({name, false});
    }
    files.push_back({"a\\.\\real.txt", "real", false});
    lines.push_back({"a\\.\\real.txt", true});
    WriteBytes(dir.Sub("in.pak"), CraftArchive(files));
    ReportCapture capture;
    EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("in.pak"), 1, &capture), 0);
    // Only "real" is written, hence a total of 4 bytes.
    EXPECT_EQ(capture.log, UnpackLog(lines, 4));
    EXPECT_EQ(ListTree(dir.Sub("out")), (std::vector<std::string>{"a/", "a/real.txt"}));
}

TEST(UnpackSafety, EntryNamedLikeTheArchiveFailsAndTheArchiveStaysIntact)
{
    // The archive lies in the output folder and one entry names it (spelled two ways).
    TempDir dir;
    std::string bytes = CraftArchive({{"first.txt", "1", false},
                                      {"game.pak", std::string(5000, 'g'), true},
                                      {".\\game.pak", "short", false},
                                      {"last.txt", "2", false}});
    WriteBytes(dir.Sub("game.pak"), bytes);
    // Both passes share one folder, so the second can open the archive only if the first left it
    // intact.
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        ReportCapture capture;
        EXPECT_EQ(UnpackIn(dir.path, "game.pak", threads, &capture), 0);
        // The refused entries do not stop the run: last.txt after them is still written, and the
        // total is 2, one byte each from first.txt and last.txt.
        EXPECT_EQ(capture.log, UnpackLog({{"first.txt", true}, {"game.pak", false}, {".\\game.pak", false},
                                            {"last.txt", true}},
                                           2));
        EXPECT_EQ(ReadBytes(dir.Sub("game.pak")), bytes);
        ASSERT_EQ(capture.warnings.size(), 2u);
        EXPECT_NE(capture.warnings[0].find("refusing to overwrite the archive being read 'game.pak'"),
                  std::string::npos)
            << capture.warnings[0];
        EXPECT_TRUE(NoTemporaryLeft(dir.path));
    }
}

TEST(UnpackSafety, FailureOnAFileIsReportedWithTheSystemReason)
{
    TempDir dir;
    MakeFolders(dir.Sub("out/busy/inside"));  // a folder that is not empty sits at the name
    WriteBytes(dir.Sub("in.pak"), CraftArchive({{"busy", "data", false}}));
    ReportCapture capture;
    EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("in.pak"), 1, &capture), 0);
    EXPECT_EQ(capture.log, UnpackLog({{"busy", false}}, 0));
    ASSERT_EQ(capture.warnings.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test.
    EXPECT_EQ(capture.warnings[0].rfind("cannot replace 'busy': ", 0), 0u) << capture.warnings[0];
    // The system's wording differs between platforms, so the test asks only that some reason
    // follows the prefix.
    EXPECT_GT(capture.warnings[0].size(), std::string("cannot replace 'busy': ").size());
    EXPECT_TRUE(FolderExists(dir.Sub("out/busy/inside")));
    EXPECT_TRUE(NoTemporaryLeft(dir.path));
}

#ifndef _WIN32
// (Windows refuses to move a file over one that is open, so the swap cannot happen there.)
TEST(UnpackSafety, WorkersReadTheArchiveTheRunOpenedNotWhatItsPathNamesLater)
{
    // The two archives agree in names, lengths and flags and differ only in content. The first
    // holds letters and the second '#', so any file read from the wrong archive shows up in the
    // comparison at the end.
    std::vector<CraftFile> first, second;
    for (int i = 0; i < 60; i++) {
        std::string name = "w\\f" + std::to_string(i) + ".bin";
        first.push_back({name, std::string(2000 + i, (char)('a' + i % 26)), i % 2 == 0});
        second.push_back({name, std::string(2000 + i, '#'), i % 2 == 0});
    }
    TempDir dir;
    MakeFolders(dir.Sub("out"));
    WriteBytes(dir.Sub("in.pak"), CraftArchive(first));
    WriteBytes(dir.Sub("other.pak"), CraftArchive(second));
    ReportCapture capture;
    // The first line is logged once the index is read, before any entry is extracted.
    bool swapped = false;
    // The callback runs for each piece of log, but other.pak can be moved only once, so swapped is
    // set before the rename. On POSIX the rename gives the path to the new file, while a
    // descriptor already open goes on reading the old one.
    capture.on_append = [&](const std::string&) {
        if (!swapped) {
            swapped = true;
            ASSERT_EQ(std::rename(dir.Sub("other.pak").c_str(), dir.Sub("in.pak").c_str()), 0);
        }
    };
    EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("in.pak"), 4, &capture), 1);
    // Without this check the test would also pass if the callback had never run and the archive
    // had never been swapped.
    EXPECT_TRUE(swapped);
    for (const CraftFile& f : first) {
        std::string path = f.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(ReadBytes(dir.Sub("out/" + path)), f.content) << f.name;
    }
}
#endif

// Names that reach one file (or a file and a folder on one path) by different spellings.
std::vector<CraftFile> SpellingsOfOnePath()
{
    std::vector<CraftFile> files;
    const char* spellings[] = {"d\\f.txt", "d\\\\f.txt", "d\\.\\f.txt", ".\\d\\f.txt", "d/f.txt", "d\\.\\\\f.txt"};
    // Six rounds of six spellings give 36 records with no two contents alike: the length differs
    // between rounds and the letter within one. The last has index 35, so it is 5300 bytes of 'j'
    // (35 % 26 = 9). A wrong winner therefore shows in the content.
    for (int round = 0; round < 6; round++) {
        for (const char* name : spellings)
            files.push_back({name, std::string(300 + round * 1000, (char)('a' + files.size() % 26)), round % 2 == 1});
    }
    // A file on a path that other entries use as a folder, before and after them.
    files.push_back({"x", "x as a file", false});
    // The file x comes first here, so this entry needs a folder where a file already stands.
    files.push_back({"x\\.\\y", "y below x", false});
    files.push_back({"p\\\\q\\r", "r below q", true});
    // The opposite order: p/q is already a folder holding r when this entry wants to be a file
    // there.
    files.push_back({".\\p\\q", "q as a file", false});
#ifdef _WIN32
    // Windows also folds case and drops trailing dots and spaces.
    for (const char* name : {"W\\G.txt", "w\\g.txt.", "w.\\g.TXT ", "w \\g.txt", "W\\G.TXT..."})
        files.push_back({name, std::string("spelled ") + name, false});
#endif
    return files;
}

// The run with one thread is the reference, and the others must match its log and its tree. The
// return values are not compared with a fixed result, because entries that clash over a path may
// fail; what matters is that the outcome does not depend on the thread count.
TEST(UnpackSafety, AnyThreadCountWritesWhatOneThreadWrites)
{
    std::string bytes = CraftArchive(SpellingsOfOnePath());
    TempDir one;
    WriteBytes(one.Sub("in.pak"), bytes);
    MakeFolders(one.Sub("out"));
    ReportCapture single;
    UnpackIn(one.Sub("out"), one.Sub("in.pak"), 1, &single);
    std::vector<std::string> expected = TreeWithContents(one.Sub("out"));
    // An empty reference would let every later comparison pass without proving anything.
    ASSERT_FALSE(expected.empty());
    // How the workers interleave changes from run to run, so each thread count is tried eight
    // times, 24 runs in all.
    for (int round = 0; round < 8; round++) {
        for (int threads : {2, 3, 8}) {
            SCOPED_TRACE(threads);
            // A new folder for each run, so that files from an earlier one cannot hide a write
            // that went missing.
            TempDir many;
            WriteBytes(many.Sub("in.pak"), bytes);
            MakeFolders(many.Sub("out"));
            ReportCapture capture;
            UnpackIn(many.Sub("out"), many.Sub("in.pak"), threads, &capture);
            // Equal logs mean the lines come in the same order too, even if the workers finish
            // their entries in another.
            EXPECT_EQ(capture.log, single.log);
            ASSERT_EQ(TreeWithContents(many.Sub("out")), expected);
        }
    }
}

TEST(UnpackSafety, ManyRecordsOfOneNameEndWithTheLastOnAnyThreadCount)
{
    std::vector<CraftRecord> records;
    std::string data = "0123456789";
    // Each record is a single byte, the digit i % 10, so neighbouring records always differ. Every
    // seventh one spells the path with an extra ".", which must still be treated as the same file.
    for (int i = 0; i < 5000; i++)
        records.push_back({0, 28 + i % 10, 1, 1, i % 7 == 3 ? "same\\.\\name.txt" : "same\\name.txt"});
    std::string bytes = CraftArchiveFromRecords(records, data);
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        WriteBytes(dir.Sub("in.pak"), bytes);
        MakeFolders(dir.Sub("out"));
        EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("in.pak"), threads), 1);
        // The last record is i = 4999, so the file must hold "9".
        EXPECT_EQ(ReadBytes(dir.Sub("out/same/name.txt")), std::string(1, data[4999 % 10]));
        EXPECT_EQ(ListTree(dir.Sub("out")), (std::vector<std::string>{"same/", "same/name.txt"}));
    }
}

// Records of one name in a row, some with data that does not give the file: each is
// logged as if written in turn, and the file left is the last sound one, whatever the
// thread count.
TEST(UnpackSafety, RecordsOfOneNameInARowLeaveTheLastSoundOne)
{
    std::string first = "first", third = "third version";
    std::string good_stream = ZlibCompress(third);
    std::string data = first + third + good_stream + "garbage!";
    // Offsets count from the start of the archive, where data begins at 28. With 5 bytes of first
    // and 13 of third, at_third is 33 and at_stream is 46; the garbage follows the compressed
    // stream.
    int32_t at_third = 28 + (int32_t)first.size();
    int32_t at_stream = at_third + (int32_t)third.size();
    int32_t at_garbage = at_stream + (int32_t)good_stream.size();
    // The fourth record points at a stream that inflates without error to 13 bytes but claims 14.
    // It must be refused on length alone, after the good third record, so d\a.txt keeps "third
    // version".
    std::vector<CraftRecord> records = {
        {0, 28, (int32_t)first.size(), (int32_t)first.size(), "d\\a.txt"},
        {1, at_garbage, 8, 40, "d\\a.txt"},  // not a zlib stream
        {0, at_third, (int32_t)third.size(), (int32_t)third.size(), "d\\a.txt"},
        {1, at_stream, (int32_t)good_stream.size(), (int32_t)third.size() + 1, "d\\a.txt"},  // one byte short
        {0, at_garbage, 4, 4, "d\\b.txt"},
        {1, at_garbage, 8, 40, "d\\b.txt"},  // the last one fails: the one before stays
    };
    std::string bytes = CraftArchiveFromRecords(records, data);
    // The total counts each sound record, even one that a later record replaces: 5 + 13 + 4 = 22
    // bytes.
    std::string expected_log = UnpackLog({{"d\\a.txt", true}, {"d\\a.txt", false}, {"d\\a.txt", true},
                                            {"d\\a.txt", false}, {"d\\b.txt", true}, {"d\\b.txt", false}},
                                           (long long)first.size() + (long long)third.size() + 4);
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        TempDir dir;
        WriteBytes(dir.Sub("in.pak"), bytes);
        MakeFolders(dir.Sub("out"));
        ReportCapture capture;
        EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("in.pak"), threads, &capture), 0);
        EXPECT_EQ(capture.log, expected_log);
        // d\b.txt takes the first four bytes of "garbage!" as plain data, so it holds "garb".
        EXPECT_EQ(TreeWithContents(dir.Sub("out")),
                  (std::vector<std::string>{"d/", "d/a.txt = " + third, "d/b.txt = garb"}));
        EXPECT_TRUE(NoTemporaryLeft(dir.Sub("out")));
    }
}

#ifndef _WIN32
std::string SymlinkTarget(const std::string& link)
{
    char buffer[4096];
    // readlink adds no terminating zero, so the string is built from the returned length. A path
    // that is not a link gives -1 and so an empty string.
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, (size_t)n);
}

bool IsRegular(const std::string& path)
{
    struct stat info;
    // lstat looks at the name itself; stat would follow a link and report a regular file behind
    // it.
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(UnpackSafety, LinksAndFifosAtTheNameAreReplacedNotWrittenThrough)
{
    TempDir dir;
    MakeFolders(dir.Sub("out/d"));
    WriteBytes(dir.Sub("outside.txt"), "outside, must not change");
    WriteBytes(dir.Sub("hard.txt"), "hard-linked, must not change");
    ASSERT_EQ(symlink(dir.Sub("outside.txt").c_str(), dir.Sub("out/d/link.txt").c_str()), 0);
    // The folder nowhere is never made, so this link leads to nothing; the check below makes sure
    // the unpack does not create its target.
    ASSERT_EQ(symlink(dir.Sub("nowhere/new.txt").c_str(), dir.Sub("out/d/dangling.txt").c_str()), 0);
    // Both names share one file, so opening this one and writing to it would change hard.txt as
    // well.
    ASSERT_EQ(link(dir.Sub("hard.txt").c_str(), dir.Sub("out/d/hard.txt").c_str()), 0);
    // A plain open for writing on a fifo waits for a reader, so an unpack that opened the name
    // itself would hang here.
    ASSERT_EQ(mkfifo(dir.Sub("out/d/fifo.txt").c_str(), 0644), 0);
    std::vector<CraftFile> files = {{"d\\link.txt", "entry one", false},
                                    {"d\\dangling.txt", "entry two", true},
                                    {"d\\hard.txt", "entry three", false},
                                    {"d\\fifo.txt", "entry four", true}};
    WriteBytes(dir.Sub("in.pak"), CraftArchive(files));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("in.pak"), threads), 1);
        EXPECT_EQ(ReadBytes(dir.Sub("outside.txt")), "outside, must not change");
        EXPECT_EQ(ReadBytes(dir.Sub("hard.txt")), "hard-linked, must not change");
        EXPECT_FALSE(FileExists(dir.Sub("nowhere/new.txt")));
        for (const CraftFile& f : files) {
            // Drops the leading "d\" to get the name inside out/d.
            std::string path = dir.Sub("out/d/" + f.name.substr(2));
            EXPECT_TRUE(IsRegular(path)) << path;
            EXPECT_EQ(ReadBytes(path), f.content);
        }
    }
    EXPECT_TRUE(NoTemporaryLeft(dir.path));
}

// A link in the middle of a path is followed, unlike one at the entry's own name, which the test
// above expects to be replaced.
TEST(UnpackSafety, LinkedFoldersOnThePathAreFollowed)
{
    TempDir dir;
    MakeFolders(dir.Sub("out"));
    MakeFolders(dir.Sub("elsewhere/real"));
    ASSERT_EQ(symlink(dir.Sub("elsewhere/real").c_str(), dir.Sub("out/linked").c_str()), 0);
    // Two names reach one file through the link: the later record must win on any thread count.
    std::vector<CraftFile> files;
    // Odd rounds go through the link to elsewhere/real/f.txt and even ones to out/real/f.txt, a
    // separate file. The last of each are rounds 29 and 28, which are the contents checked below.
    for (int i = 0; i < 30; i++)
        files.push_back({i % 2 ? "linked\\f.txt" : "real\\f.txt", "round " + std::to_string(i), i % 3 == 0});
    WriteBytes(dir.Sub("in.pak"), CraftArchive(files));
    for (int threads : {1, 2, 6}) {
        SCOPED_TRACE(threads);
        // Removes the results of the previous thread count, so that they cannot pass for this
        // one's. On the first pass there is nothing to remove, and the failure is ignored.
        std::remove(dir.Sub("elsewhere/real/f.txt").c_str());
        std::remove(dir.Sub("out/real/f.txt").c_str());
        EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("in.pak"), threads), 1);
        EXPECT_EQ(SymlinkTarget(dir.Sub("out/linked")), dir.Sub("elsewhere/real")) << "the link stays";
        EXPECT_EQ(ReadBytes(dir.Sub("elsewhere/real/f.txt")), "round 29");
        EXPECT_EQ(ReadBytes(dir.Sub("out/real/f.txt")), "round 28");
    }
    // A link to the archive's folder, or a hard link to the archive, leads an entry to the
    // archive itself.
    TempDir other;
    MakeFolders(other.Sub("out"));
    ASSERT_EQ(symlink(other.path.c_str(), other.Sub("out/up").c_str()), 0);
    std::string bytes = CraftArchive({{"up\\in.pak", "overwritten", false}, {"hard.pak", "overwritten", false}});
    WriteBytes(other.Sub("in.pak"), bytes);
    // A hard link has no target path to resolve, so comparing paths cannot show that this is the
    // archive; the identity of the file itself has to be compared.
    ASSERT_EQ(link(other.Sub("in.pak").c_str(), other.Sub("out/hard.pak").c_str()), 0);
    ReportCapture capture;
    EXPECT_EQ(UnpackIn(other.Sub("out"), other.Sub("in.pak"), 1, &capture), 0);
    EXPECT_EQ(capture.log, UnpackLog({{"up\\in.pak", false}, {"hard.pak", false}}, 0));
    EXPECT_EQ(ReadBytes(other.Sub("in.pak")), bytes);
    EXPECT_EQ(ReadBytes(other.Sub("out/hard.pak")), bytes);
}

TEST(UnpackSafety, ArchiveOpenedThroughALinkIsKnownByItsOwnName)
{
    // The archive is named through a link of another name; entries reach its real name
    // directly and through a linked folder.
    TempDir dir;
    MakeFolders(dir.Sub("out"));
    std::string bytes = CraftArchive({{"real.pak", "overwritten", false},
                                      {"up\\real.pak", "overwritten", false},
                                      {"other.txt", "kept", false}});
    WriteBytes(dir.Sub("out/real.pak"), bytes);
    ASSERT_EQ(symlink(dir.Sub("out/real.pak").c_str(), dir.Sub("alias.pak").c_str()), 0);
    // up leads back to out itself, so up\real.pak and real.pak are one file, and neither resembles
    // the name alias.pak that the run is given.
    ASSERT_EQ(symlink(dir.Sub("out").c_str(), dir.Sub("out/up").c_str()), 0);
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        ReportCapture capture;
        EXPECT_EQ(UnpackIn(dir.Sub("out"), dir.Sub("alias.pak"), threads, &capture), 0);
        // Only other.txt is written, and the total of 4 is the length of "kept".
        EXPECT_EQ(capture.log, UnpackLog({{"real.pak", false}, {"up\\real.pak", false}, {"other.txt", true}}, 4));
        EXPECT_EQ(ReadBytes(dir.Sub("out/real.pak")), bytes);
        EXPECT_EQ(ReadBytes(dir.Sub("out/other.txt")), "kept");
    }
}
#endif

}  // namespace
