// File-system faults injected through the test build's file layer (support/file_faults_inject):
// packs and unpacks whose opens, reads, writes, flushes, closes or folder creations fail,
// on every host, as root or not, natively and under Wine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"
#include "engine/packing/archive_edit.h"
#include "engine/packing/entry_reuse.h"
#include "engine/packing/packer.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "support/file_faults_inject.h"
#include "support/test_support.h"

namespace {

// A case whose fault lands on a call that does not go through the file layer yet never
// fires; it is skipped, naming that call, instead of failing on a run that succeeded.
#define SKIP_UNLESS_FIRED(op, unreached)                                                        \
    ASSERT_GT(FileFaultsFired(op), 0) << "the fault was never reached: " << ((unreached) ? (unreached) : "?")

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

// The system's reasons that the file layer gives for an injected fault of this kind, on
// this host, one per call of that kind: what a message about such a failure must end with.
// (On POSIX they are one text; on Windows the C runtime's calls and the system's own
// report apart.)
std::vector<std::string> InjectedReasons(FileOp op)
{
    TempDir dir;
    WriteBytes(dir.Sub("a.txt"), "text");
    std::vector<std::string> reasons;
    for (int call = 0; call < 3; call++) {
        FILE* file = OpenFile(dir.Sub("a.txt").c_str(), "r+b");
        // The positional calls report as the call before them did (on Windows).
        FILE* made = call == 2 ? CreateNewFile(dir.Sub("b" + std::to_string(call) + ".txt").c_str()) : nullptr;
        char byte = 0;
        ArmFileFault(op, 1, 1);
        if (op == kFileOpMkdir)
            MakeFolder(dir.Sub("x").c_str());
        else if (op == kFileOpOpen && call == 0)
            OpenFile(dir.Sub("a.txt").c_str(), "rb");
        else if (op == kFileOpOpen)
            CreateNewFile(dir.Sub("c.txt").c_str());
        else if (op == kFileOpRead && call == 0)
            ReadBytes(file, &byte, 1);
        else if (op == kFileOpRead)
            ReadAt(file, 0, &byte, 1);
        else if (call == 0)
            WriteBytes(file, &byte, 1);
        else
            CopyAt(file, 0, made ? made : file, 1);
        reasons.push_back(LastSystemError());
        ClearFileFaults();
        CloseFile(made);
        CloseFile(file);
    }
    return reasons;
}

// Every failed entry's warning, as "what 'path': reason": there are `count` of them, each
// begins with `what` and ends with reason_prefix and the injected fault's reason.
void ExpectEntryWarnings(const std::vector<std::string>& warnings, int count, const char* what,
                         const char* reason_prefix, FileOp op)
{
    std::vector<std::string> reasons = InjectedReasons(op);
    int matching = 0;
    for (const std::string& warning : warnings) {
        if (warning.rfind(what, 0) != 0)
            continue;
        matching++;
        bool ends_with_one = false;
        for (const std::string& reason : reasons)
            ends_with_one = ends_with_one || EndsWith(warning, "': " + (reason_prefix + reason));
        EXPECT_TRUE(ends_with_one) << warning << "\nshould end with: " << reason_prefix << reasons[0];
    }
    std::string all;
    for (const std::string& warning : warnings)
        all += warning + "\n";
    EXPECT_EQ(matching, count) << all;
}

TEST(FileFaultSeam, TheTestBuildsAnswerReplacesTheProductionOne)
{
    FileFaultScope faults;
    TempDir dir;
    WriteBytes(dir.Sub("a.txt"), "text");
    ArmFileFault(kFileOpOpen, 2);
    FILE* first = OpenFile(dir.Sub("a.txt").c_str(), "rb");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(OpenFile(dir.Sub("a.txt").c_str(), "rb"), nullptr) << "the second open fails";
    EXPECT_NE(LastSystemError(), "");
    FILE* third = OpenFile(dir.Sub("a.txt").c_str(), "rb");
    EXPECT_NE(third, nullptr) << "and only that one";
    EXPECT_EQ(FileCallsSeen(kFileOpOpen), 3);
    EXPECT_EQ(FileFaultsFired(kFileOpOpen), 1);

    ArmFileFault(kFileOpMkdir, 1, 0);
    EXPECT_EQ(MakeFolder(dir.Sub("x").c_str()), 0);
    EXPECT_EQ(MakeFolder(dir.Sub("y").c_str()), 0);
    EXPECT_FALSE(FolderExists(dir.Sub("x")));
    ClearFileFaults();
    EXPECT_EQ(MakeFolder(dir.Sub("x").c_str()), 1);
    EXPECT_EQ(CloseFile(first), 1);
    EXPECT_EQ(CloseFile(third), 1);
}

// ---- Packs ----------------------------------------------------------------------------

// src holds a.txt (compressed), b.bin (stored: "bin" is in the list) and c.txt (compressed),
// packed in that order.
const char* const kPackEntries[] = {"src\\a.txt", "src\\b.bin", "src\\c.txt"};

enum PackEnd {
    kNoArchive,      // the archive is never created: the log ends with the error line
    kEntriesFail,    // `failed` entries fail; statistics, "%i errors found!", no FAT
    kClosingError,   // every entry ok, statistics, then the error line; no finished header
};

struct PackFault {
    const char* label;
    const char* list;     // the no-compress text
    FileOp op;
    int nth;
    int times;            // 0: from nth on
    const char* arm_at;   // armed when this log piece is appended; null: before the pack
    PackEnd end;
    int failed;           // kEntriesFail: how many entries fail
    const char* failed_name;  // kEntriesFail: the entry that must fail, or null
    const char* line;     // kNoArchive, kClosingError: the error line
    const char* unreached;  // why the fault may not be reached yet; null: it must be
    // kEntriesFail: how each failed entry's warning begins, and what its reason holds before
    // the system's reason for the fault (null: not checked).
    const char* warning = nullptr;
    const char* reason_prefix = "";
};

const char kStatistics[] = "size: ";

const PackFault kPackFaults[] = {
    {"ArchiveCannotBeCreated", "bin", kFileOpOpen, 1, 1, nullptr, kNoArchive, 0, nullptr,
     "ERROR: can't create output file.\r\n", nullptr},
    {"OneSourceCannotBeOpened", "bin", kFileOpOpen, 2, 1, nullptr, kEntriesFail, 1, nullptr, nullptr, nullptr,
     "cannot pack '"},
    {"NoSourceCanBeOpened", "bin", kFileOpOpen, 2, 0, nullptr, kEntriesFail, 3, nullptr, nullptr, nullptr,
     "cannot pack '"},
    {"StoredSourcesCannotBeRead", "bin txt", kFileOpRead, 1, 0, nullptr, kEntriesFail, 3, nullptr, nullptr,
     nullptr, "cannot pack '"},
    {"CompressedSourcesCannotBeRead", "", kFileOpRead, 1, 0, nullptr, kEntriesFail, 3, nullptr, nullptr,
     "the packer reads a compressed entry's file with fread, not ReadBytes", "cannot pack '"},
    {"StoredEntryCannotBeWritten", "bin", kFileOpWrite, 1, 1, "src\\b.bin", kEntriesFail, 1, "src\\b.bin", nullptr,
     nullptr, "cannot pack '", "cannot write the archive: "},
    {"CompressedEntryCannotBeWritten", "bin", kFileOpWrite, 1, 1, "src\\c.txt", kEntriesFail, 1, "src\\c.txt",
     nullptr, "the packer appends a compressed entry with fwrite, not WriteBytes"},
    {"CompressedEntryCannotBeFlushed", "bin", kFileOpFlush, 1, 1, "src\\a.txt", kEntriesFail, 1, "src\\a.txt",
     nullptr, "the packer flushes the archive with fflush, not FlushFile"},
    {"PlaceholderHeaderCannotBeWritten", "", kFileOpWrite, 1, 1, nullptr, kNoArchive, 0, nullptr,
     "ERROR: can't write output file: ", "the packer writes the placeholder header with fwrite, not WriteBytes"},
    {"FatCannotBeWritten", "bin", kFileOpWrite, 1, 1, kStatistics, kClosingError, 0, nullptr,
     "ERROR: error writing FAT.\r\n", "the packer writes the FAT with fwrite, not WriteBytes"},
    {"FatCannotBeFlushed", "bin", kFileOpFlush, 1, 1, kStatistics, kClosingError, 0, nullptr,
     "ERROR: error writing FAT.\r\n", "the packer flushes the FAT with fflush, not FlushFile"},
    {"ArchiveCannotBeClosed", "bin", kFileOpClose, 1, 1, kStatistics, kClosingError, 0, nullptr,
     "ERROR: unexpected error #2.\r\n", nullptr},
    // The data is flushed to the disk before the rename: a flush the disk refuses leaves no archive.
    {"ArchiveDataCannotReachTheDisk", "bin", kFileOpSync, 1, 1, kStatistics, kClosingError, 0, nullptr,
     "ERROR: unexpected error #2.\r\n", nullptr},
    {"ArchiveCannotTakeItsPlace", "bin", kFileOpRename, 1, 1, kStatistics, kClosingError, 0, nullptr,
     "ERROR: can't create output file.\r\n", nullptr},
    {"FinishedHeaderCannotBeWritten", "bin", kFileOpWrite, 2, 1, kStatistics, kClosingError, 0, nullptr,
     "ERROR: unexpected error #2.\r\n", "the packer writes the FAT and the header with fwrite, not WriteBytes"},
};

class PackFaultTest : public ::testing::TestWithParam<std::tuple<PackFault, int>> {
  protected:
    FileFaultScope faults;
    TempDir dir;
    void SetUp() override
    {
        ReleaseEntryTable();
        WriteBytes(dir.Sub("src/a.txt"), std::string(3000, 'a'));
        WriteBytes(dir.Sub("src/b.bin"), RandomBytes(2000, 1));
        WriteBytes(dir.Sub("src/c.txt"), "the last file");
    }
};

TEST_P(PackFaultTest, EndsAsTheFaultDecides)
{
    const PackFault& f = std::get<0>(GetParam());
    std::string archive = dir.Sub("out.pak");
    ReportCapture capture;
    if (f.arm_at) {
        std::string at = f.arm_at;
        capture.on_append = [&f, at](const std::string& piece) {
            if (piece.compare(0, at.size(), at) == 0)
                ArmFileFault(f.op, f.nth, f.times);
        };
    } else {
        ArmFileFault(f.op, f.nth, f.times);
    }
    int result;
    {
        CurrentDirGuard in_dir(dir.path);
        result = PackWithThreads(std::get<1>(GetParam()), "src", archive.c_str(), f.list);
    }
    capture.on_append = nullptr;
    SKIP_UNLESS_FIRED(f.op, f.unreached);
    EXPECT_EQ(g_entry_table.entries, nullptr) << "the table is released";
    EXPECT_EQ(result, 0);
    const std::string& log = capture.log;
    EXPECT_EQ(log.find("successful"), std::string::npos) << log;
    std::string extensions = std::string("Extentions: ") + (f.list[0] ? std::string(f.list) + " " : "") + "\r\n";
    switch (f.end) {
    case kNoArchive:
        EXPECT_EQ(log.find(extensions + f.line), 0u) << log;
        EXPECT_EQ(CountOf(log, "\r\n"), 2) << "nothing after the error line: " << log;
        EXPECT_FALSE(FileExists(archive) && ReadBytes(archive).size() > 28) << "no entry was written";
        break;
    case kEntriesFail:
        EXPECT_EQ(CountOf(log, "  .....  FAILED\r\n"), f.failed) << log;
        EXPECT_EQ(CountOf(log, "  .....  ok"), 3 - f.failed) << log;
        if (f.failed_name) {
            EXPECT_NE(log.find(std::string("\r\n") + f.failed_name + "  .....  FAILED\r\n"), std::string::npos) << log;
        }
        EXPECT_NE(log.find("\r\ndone: 3 files\r\n"), std::string::npos) << log;
        EXPECT_TRUE(EndsWith(log, "\r\n" + std::to_string(f.failed) + " errors found!\r\n")) << log;
        if (f.warning)
            ExpectEntryWarnings(capture.warnings, f.failed, f.warning, f.reason_prefix, f.op);
        break;
    case kClosingError:
        for (const char* name : kPackEntries)
            EXPECT_NE(log.find(std::string(name) + "  .....  ok"), std::string::npos) << name << "\n" << log;
        EXPECT_TRUE(EndsWith(log, std::string("MB)\r\n") + f.line)) << log;
        break;
    }
    // A failed pack leaves neither an archive nor its temporary file.
    EXPECT_FALSE(FileExists(archive));
    EXPECT_EQ(ListTree(dir.path), (std::vector<std::string>{"src/", "src/a.txt", "src/b.bin", "src/c.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Faults, PackFaultTest, ::testing::Combine(::testing::ValuesIn(kPackFaults), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<PackFault, int>>& info) {
                             return std::string(std::get<0>(info.param).label) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_threads";
                         });

// ---- Unpacks --------------------------------------------------------------------------

// Three entries in three folders of their own, so that a folder one entry failed to create
// is never created by another; one stored, two compressed, and an empty one.
const std::vector<CraftFile> kUnpackFiles = {
    {"one\\a.txt", std::string(3000, 'a'), true},
    {"two\\b.bin", RandomBytes(2000, 2), false},
    {"three\\c.txt", "the last file", true},
    {"four\\empty.txt", "", true},
};

enum Storage { kAsListed, kAllStored, kAllCompressed };

enum UnpackEnd {
    kIndexError,    // the log is this one error line
    kEntriesFailed  // `failed` entries fail, the others come out whole
};

// Where the counting of the faulted kind starts.
enum Count {
    kFromStart,        // the first call of the unpack is 1 (for opens: the archive's)
    kAfterIndex,       // reads: the first read after the header and the FAT is 1
    kAfterHeader,      // reads: the first read after the header is 1
};

struct UnpackFault {
    const char* label;
    Storage storage;
    FileOp op;
    int nth;
    int times;         // 0: from nth on
    Count count;
    UnpackEnd end;
    int failed;        // kEntriesFailed: -1 every non-empty entry
    const char* line;  // kIndexError
    const char* unreached;
    // How each failed entry's warning begins; it ends with the system's reason for the
    // fault (null: not checked).
    const char* warning = nullptr;
};

const UnpackFault kUnpackFaults[] = {
    {"ArchiveCannotBeOpened", kAsListed, kFileOpOpen, 1, 1, kFromStart, kIndexError, 0,
     "ERROR: can't open input file.\r\n", nullptr},
    {"HeaderCannotBeRead", kAllCompressed, kFileOpRead, 1, 0, kFromStart, kIndexError, 0, "ERROR: unknown header.\r\n",
     "ReadHeader reads with fread, not ReadBytes"},
    {"FatCannotBeRead", kAllCompressed, kFileOpRead, 1, 0, kAfterHeader, kIndexError, 0, "ERROR: broken FAT.\r\n",
     "LoadFat reads with fread, not ReadBytes"},
    // The folder's own reason, not the "no such file" of the file then created in it.
    {"OneFolderCannotBeMade", kAsListed, kFileOpMkdir, 1, 1, kFromStart, kEntriesFailed, 1, nullptr, nullptr,
     "cannot create folder '"},
    {"NoFolderCanBeMade", kAsListed, kFileOpMkdir, 1, 0, kFromStart, kEntriesFailed, 4, nullptr, nullptr,
     "cannot create folder '"},
    // Open 1 is the archive's; with two threads open 2 may be the second worker's archive,
    // which fails that worker's entry all the same.
    {"OneFileCannotBeCreated", kAsListed, kFileOpOpen, 2, 1, kFromStart, kEntriesFailed, 1, nullptr, nullptr},
    {"NoFileCanBeCreated", kAsListed, kFileOpOpen, 2, 0, kFromStart, kEntriesFailed, 4, nullptr, nullptr,
     "cannot create a file beside '"},
    {"StoredDataCannotBeRead", kAllStored, kFileOpRead, 1, 0, kAfterIndex, kEntriesFailed, -1, nullptr, nullptr,
     "cannot read entry data from '"},
    {"CompressedDataCannotBeRead", kAllCompressed, kFileOpRead, 1, 0, kAfterIndex, kEntriesFailed, -1, nullptr,
     "the unpacker reads a compressed entry with fread, not ReadBytes"},
    {"StoredDataCannotBeWritten", kAllStored, kFileOpWrite, 1, 0, kFromStart, kEntriesFailed, -1, nullptr, nullptr,
     "cannot write '"},
    {"CompressedDataCannotBeWritten", kAllCompressed, kFileOpWrite, 1, 0, kFromStart, kEntriesFailed, -1, nullptr,
     "the unpacker writes an inflated entry with fwrite, not WriteBytes"},
    {"OneFileCannotBeClosed", kAsListed, kFileOpClose, 1, 1, kFromStart, kEntriesFailed, 1, nullptr,
     "the unpacker closes an extracted file with fclose, not CloseFile"},
};

class UnpackFaultTest : public ::testing::TestWithParam<std::tuple<UnpackFault, int>> {
  protected:
    FileFaultScope faults;
    TempDir dir;
    void SetUp() override { ReleaseEntryTable(); }
};

// The reads an unpack of this archive makes before its first entry: of the header alone
// (header_only), or of the header and the FAT.
int ReadsBeforeEntries(const std::string& archive, bool header_only)
{
    ReportCapture quiet;
    ClearFileFaults();
    int reads = -1;
    FILE* file = nullptr;
    if (header_only) {
        file = OpenFile(archive.c_str(), "rb");
        if (file && ReadHeader(file))
            reads = FileCallsSeen(kFileOpRead);
    } else if (OpenArchiveIndex(archive.c_str(), &file, ProcessSink())) {
        reads = FileCallsSeen(kFileOpRead);
        ReleaseEntryTable();
    }
    CloseFile(file);
    ClearFileFaults();
    return reads;
}

TEST_P(UnpackFaultTest, EndsAsTheFaultDecides)
{
    const UnpackFault& f = std::get<0>(GetParam());
    std::vector<CraftFile> files = kUnpackFiles;
    for (CraftFile& file : files) {
        if (f.storage != kAsListed)
            file.compressed = f.storage == kAllCompressed;
    }
    std::string archive = dir.Sub("in.pak");
    WriteBytes(archive, CraftArchive(files));
    MakeFolders(dir.Sub("out"));
    int nth = f.nth;
    if (f.count != kFromStart) {
        int before = ReadsBeforeEntries(archive, f.count == kAfterHeader);
        ASSERT_GE(before, 0);
        nth += before;
    }
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_out(dir.Sub("out"));
        ArmFileFault(f.op, nth, f.times);
        result = UnpackWithThreads(std::get<1>(GetParam()), archive.c_str());
    }
    SKIP_UNLESS_FIRED(f.op, f.unreached);
    EXPECT_EQ(g_entry_table.entries, nullptr) << "the table is released";
    EXPECT_EQ(result, 0);
    const std::string& log = capture.log;
    EXPECT_EQ(log.find("successful"), std::string::npos) << log;
    if (f.end == kIndexError) {
        EXPECT_EQ(log, f.line);
        EXPECT_EQ(ListTree(dir.Sub("out")), std::vector<std::string>{});
        return;
    }
    int failed = f.failed >= 0 ? f.failed : 3;
    EXPECT_EQ(CountOf(log, "  .....  FAILED\r\n"), failed) << log;
    EXPECT_TRUE(EndsWith(log, "\r\n" + std::to_string(failed) + " errors found!\r\n")) << log;
    EXPECT_NE(log.find("\r\ndone: 4 files.\r\n"), std::string::npos) << log;
    if (f.warning)
        ExpectEntryWarnings(capture.warnings, failed, f.warning, "", f.op);
    // An entry logged ok is whole on disk.
    int ok = 0;
    for (const CraftFile& file : files) {
        if (log.find(file.name + "  .....  ok\r\n") == std::string::npos)
            continue;
        ok++;
        std::string path = file.name;
        for (char& c : path)
            if (c == '\\')
                c = '/';
        EXPECT_EQ(ReadBytes(dir.Sub("out/" + path)), file.content) << file.name;
    }
    EXPECT_EQ(ok, 4 - failed) << log;
    if (f.failed < 0) {
        EXPECT_NE(log.find("four\\empty.txt  .....  ok\r\n"), std::string::npos) << "an empty entry needs no data";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, UnpackFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kUnpackFaults), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<UnpackFault, int>>& info) {
                             return std::string(std::get<0>(info.param).label) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_threads";
                         });


// A large stored entry is copied from the archive to its file in one call: a failed read
// names the archive, a failed write the file. In a pack, the same copy from a large stored
// file into the archive: a failed write is the archive's.
TEST(CopyFaults, TheFileThatFailedIsNamed)
{
    struct Case {
        FileOp op;
        bool unpack;
        const char* what;           // how the warning begins
        const char* reason_prefix;  // before the system's reason
    } cases[] = {
        {kFileOpRead, true, "cannot read entry data from '", ""},
        {kFileOpWrite, true, "cannot write '", ""},
        {kFileOpRead, false, "cannot pack '", ""},
        {kFileOpWrite, false, "cannot pack '", "cannot write the archive: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.unpack ? "unpack " : "pack ") + (c.op == kFileOpRead ? "read" : "write"));
        FileFaultScope faults;
        ReleaseEntryTable();
        TempDir dir;
        std::string archive = dir.Sub("in.pak");
        ReportCapture capture;
        int result;
        if (c.unpack) {
            WriteBytes(archive, CraftArchive({{"big\\x.bin", RandomBytes(300 * 1024, 3), false}}));
            MakeFolders(dir.Sub("out"));
            int before = c.op == kFileOpRead ? ReadsBeforeEntries(archive, false) : 0;
            ASSERT_GE(before, 0);
            CurrentDirGuard in_out(dir.Sub("out"));
            ArmFileFault(c.op, before + 1, 1);
            result = UnpackArchive(archive.c_str());
        } else {
            // Larger than what is read ahead (1 MiB): copied by the writer in its turn.
            WriteBytes(dir.Sub("src/x.bin"), RandomBytes((1 << 20) + 1000, 4));
            CurrentDirGuard in_dir(dir.path);
            // The placeholder header is the archive's first write.
            ArmFileFault(c.op, c.op == kFileOpWrite ? 2 : 1, 1);
            result = PackFolder("src", archive.c_str(), "bin", nullptr);
        }
        ASSERT_EQ(FileFaultsFired(c.op), 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(CountOf(capture.log, "  .....  FAILED\r\n"), 1) << capture.log;
        ExpectEntryWarnings(capture.warnings, 1, c.what, c.reason_prefix, c.op);
        if (c.unpack && c.op == kFileOpRead) {
            ASSERT_EQ(capture.warnings.size(), 1u);
            EXPECT_EQ(capture.warnings[0].find(std::string(c.what) + archive + "': "), 0u) << capture.warnings[0];
        }
    }
}

// pack --update with files that cannot be read: a FAILED entry is counted neither as
// packed nor as compressed or stored.
TEST(UpdateCounts, FailedEntryIsNotCountedAsPacked)
{
    struct Case {
        int times;  // opens of the files that fail, from the first (0: all)
        int failed;
        const char* packed;
    } cases[] = {
        {0, 3, "packed: 0 (compressed: 0, stored: 0)\r\n"},
        {1, 1, "packed: 2 ("},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::to_string(c.failed) + " failed, threads " + std::to_string(threads));
            FileFaultScope faults;
            ReleaseEntryTable();
            TempDir dir;
#ifdef _WIN32
            _putenv_s("LOCALAPPDATA", dir.Sub("cache").c_str());
#else
            setenv("XDG_CACHE_HOME", dir.Sub("cache").c_str(), 1);
#endif
            WriteBytes(dir.Sub("src/a.txt"), std::string(3000, 'a'));
            WriteBytes(dir.Sub("src/b.txt"), std::string(3000, 'b'));
            WriteBytes(dir.Sub("src/c.bin"), RandomBytes(2000, 1));
            ReportCapture capture;
            EngineRequest request = ThreadsRequest(threads);
            std::vector<int> hits;
            CurrentDirGuard in_dir(dir.path);
            // The first open creates the archive; the files' come after it.
            ArmFileFault(kFileOpOpen, 2, c.times);
            int result = PackFolderKeepingCache(&request, "src", "out.pak", "bin", 1, &hits);
            EXPECT_EQ(result, 0);
            SKIP_UNLESS_FIRED(kFileOpOpen, nullptr);
            EXPECT_EQ(CountOf(capture.log, "  .....  FAILED\r\n"), c.failed) << capture.log;
            EXPECT_NE(capture.log.find(std::string("reused: 0 files from the old archive, ") + c.packed),
                      std::string::npos)
                << capture.log;
        }
    }
}

// An edit keeps entries that lie back to back in one copy of their old bytes: when that
// copy fails, each of them fails with the archive's reason, and the old archive stays.
TEST(CopyFaults, KeptRunThatCannotBeWrittenFailsEachOfItsEntries)
{
    FileFaultScope faults;
    ReleaseEntryTable();
    TempDir dir;
    WriteBytes(dir.Sub("src/a.txt"), std::string(3000, 'a'));
    WriteBytes(dir.Sub("src/b.txt"), std::string(3000, 'b'));
    WriteBytes(dir.Sub("src/c.txt"), std::string(3000, 'c'));
    CurrentDirGuard in_dir(dir.path);
    ASSERT_EQ(PackFolder("src", "in.pak", "", nullptr), 1);
    std::string before = ReadBytes(dir.Sub("in.pak"));
    ReleaseEntryTable();
    ReportCapture capture;
    EngineRequest request;
    request.sink = ProcessSink();
    ArchiveEditRequest edit;
    edit.deletions = {"src\\c.txt"};
    edit.no_compress_text = "";
    // The placeholder header is the new archive's first write; the kept run's copy the next.
    ArmFileFault(kFileOpWrite, 2, 1);
    EXPECT_EQ(EditArchive(&request, "in.pak", &edit), 0);
    ASSERT_EQ(FileFaultsFired(kFileOpWrite), 1);
    EXPECT_EQ(CountOf(capture.log, "  .....  FAILED\r\n"), 2) << capture.log;
    ExpectEntryWarnings(capture.warnings, 2, "cannot pack '", "cannot write the archive: ", kFileOpWrite);
    EXPECT_TRUE(ReadBytes(dir.Sub("in.pak")) == before);
}

}  // namespace
