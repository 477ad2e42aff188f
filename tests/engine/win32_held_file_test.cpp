// Files another program holds open, as a running game holds its archive: a pack over such
// an archive fails before any entry is read, or keeps its finished archive beside it when
// the archive is taken during the pack; an unpack leaves a held file as it is.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/packing/packer.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"
#include "win32_test_files.h"

namespace {

using Tree = std::vector<std::string>;

// A file held open as a game holds its data: read access, others may only read.
struct HeldFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    void Hold(const std::string& path)
    {
        handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~HeldFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

const char kOldArchive[] = "the old archive, which the game is reading";

// src\data with two files, and an old archive at dir\game.pak.
struct HeldFixture {
    TempDir dir;
    std::string src = dir.Sub("src");
    std::string archive = dir.Sub("game.pak");
    std::string kept_archive;  // what the last Pack kept beside the held archive

    HeldFixture()
    {
        MakeAnsiFolders(src + "\\data");
        WriteAnsiFile(src + "\\data\\a.txt", std::string(4000, 'a'));
        WriteAnsiFile(src + "\\data\\b.ogg", "ogg bytes");
        WriteAnsiFile(archive, kOldArchive);
    }
    int Pack()
    {
        CurrentDirGuard guard(src);
        return PackFolder("data", archive.c_str(), "ogg", nullptr, &kept_archive);
    }
};

// The sharing rules this file relies on hold on this host (Wine included): a second open
// for DELETE, or a replace by rename, is refused while the file is held.
TEST(Win32HeldFile, HostRefusesToReplaceAHeldFile)
{
    HeldFixture f;
    HeldFile held;
    held.Hold(f.archive);
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);
    HANDLE for_delete = CreateFileA(f.archive.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD open_error = GetLastError();
    if (for_delete != INVALID_HANDLE_VALUE)
        CloseHandle(for_delete);
    EXPECT_EQ(for_delete, INVALID_HANDLE_VALUE);
    EXPECT_EQ(open_error, (DWORD)ERROR_SHARING_VIOLATION);

    ASSERT_TRUE(WriteAnsiFile(f.dir.Sub("other.pak"), "other"));
    EXPECT_FALSE(MoveFileExA(f.dir.Sub("other.pak").c_str(), f.archive.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadAnsiFile(f.archive), kOldArchive);
}

TEST(Win32HeldFile, PackOverAHeldArchiveFailsBeforeReadingAnyEntry)
{
    HeldFixture f;
    Tree before = ListAnsiTree(f.dir.path);
    HeldFile held;
    held.Hold(f.archive);
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);

    ReportCapture capture;
    EXPECT_EQ(f.Pack(), 0);
    EXPECT_EQ(f.kept_archive, "");
    // The scan's line, then the refusal: no entry line, no progress.
    const std::string refusal = "ERROR: can't create output file.\r\n";
    EXPECT_EQ(capture.log, "Extentions: ogg \r\n" + refusal);
    EXPECT_EQ(capture.progress_begins, 0);
    ASSERT_EQ(capture.warnings.size(), 1u);
    EXPECT_EQ(capture.warnings[0], "cannot create archive '" + f.archive + "': used by another process");

    CloseHandle(held.handle);
    held.handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(ReadAnsiFile(f.archive), kOldArchive);
    EXPECT_EQ(ListAnsiTree(f.dir.path), before);  // no temporary file left
}

// The game opens the archive once the first entry is written: the finished archive is
// kept beside it under a free name, and the log says where.
TEST(Win32HeldFile, ArchiveTakenDuringThePackIsKeptBeside)
{
    struct Case {
        const char* label;
        std::vector<const char*> taken;  // names beside the archive that already exist
        const char* kept;
    };
    const Case cases[] = {
        {"first name free", {}, "game.new.pak"},
        {"first names taken", {"game.new.pak", "game.new2.pak"}, "game.new3.pak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HeldFixture f;
        for (const char* name : c.taken)
            ASSERT_TRUE(WriteAnsiFile(f.dir.Sub(name), name));
        Tree before = ListAnsiTree(f.dir.path);
        HeldFile held;
        ReportCapture capture;
        capture.on_append = [&](const std::string& piece) {
            if (held.handle == INVALID_HANDLE_VALUE && piece == "  .....  ")
                held.Hold(f.archive);
        };
        EXPECT_EQ(f.Pack(), 0);
        ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);

        std::string kept = f.dir.Sub(c.kept);
        EXPECT_EQ(f.kept_archive, kept);
        EXPECT_NE(capture.log.find("data\\a.txt  .....  ok "), std::string::npos) << capture.log;
        EXPECT_NE(capture.log.find("\r\ndone: 2 files\r\n"), std::string::npos) << capture.log;
        EXPECT_TRUE(EndsWith(capture.log, "ERROR: output file in use by another process, not replaced: " + f.archive +
                                              "; the new archive is " + kept + "\r\n"))
            << capture.log;
        EXPECT_EQ(capture.log.find("Pack successful!"), std::string::npos);
        ASSERT_EQ(capture.warnings.size(), 1u);
        EXPECT_EQ(capture.warnings[0], "cannot replace archive '" + f.archive + "': used by another process");

        EXPECT_EQ(ReadAnsiFile(f.archive), kOldArchive);
        for (const char* name : c.taken)
            EXPECT_EQ(ReadAnsiFile(f.dir.Sub(name)), name);
        Tree expected = before;
        expected.push_back(c.kept);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListAnsiTree(f.dir.path), expected);  // the new archive, no temporary file

        // The kept archive is the whole pack.
        ArchiveView view = ReadArchive(ReadAnsiFile(kept));
        ASSERT_TRUE(view.ok);
        ASSERT_EQ(view.records.size(), 2u);
        EXPECT_EQ(view.records[0].name, "data\\a.txt");
        EXPECT_EQ(EntryContent(ReadAnsiFile(kept), view.records[0]), std::string(4000, 'a'));
        EXPECT_EQ(view.records[1].name, "data\\b.ogg");
        EXPECT_EQ(StoredData(ReadAnsiFile(kept), view.records[1]), "ogg bytes");
    }
}

// The next pack, with the archive free again, replaces it as usual and keeps nothing.
TEST(Win32HeldFile, PackAfterTheArchiveIsFreedReplacesIt)
{
    HeldFixture f;
    {
        HeldFile held;
        held.Hold(f.archive);
        ReportCapture capture;
        ASSERT_EQ(f.Pack(), 0);
    }
    ReportCapture capture;
    ASSERT_EQ(f.Pack(), 1) << capture.log;
    EXPECT_EQ(f.kept_archive, "");
    EXPECT_TRUE(ReadArchive(ReadAnsiFile(f.archive)).ok);
}

// Unpacking over a file the game holds: that entry fails with its reason, the held file
// keeps its bytes, the other entries are written and no temporary file is left.
TEST(Win32HeldFile, UnpackOverAHeldFileFailsThatEntryOnly)
{
    TempDir dir;
    std::string archive = dir.Sub("game.pak");
    std::string out = dir.Sub("out");
    ASSERT_TRUE(WriteAnsiFile(archive, CraftArchive({
                                           {"data\\held.txt", "new held", true},
                                           {"data\\free.txt", "new free", false},
                                       })));
    ASSERT_TRUE(MakeAnsiFolders(out + "\\data"));
    ASSERT_TRUE(WriteAnsiFile(out + "\\data\\held.txt", "old held"));
    HeldFile held;
    held.Hold(out + "\\data\\held.txt");
    ASSERT_NE(held.handle, INVALID_HANDLE_VALUE);

    ReportCapture capture;
    int result;
    {
        CurrentDirGuard guard(out);
        result = UnpackArchive(archive.c_str());
    }
    EXPECT_EQ(result, 0);
    EXPECT_NE(capture.log.find("data\\held.txt  .....  FAILED\r\n"), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("data\\free.txt  .....  ok\r\n"), std::string::npos) << capture.log;
    EXPECT_TRUE(EndsWith(capture.log, "\r\n1 errors found!\r\n")) << capture.log;
    ASSERT_EQ(capture.warnings.size(), 1u);
    const std::string held_path = "data\\held.txt";
    EXPECT_EQ(capture.warnings[0].rfind("cannot replace '" + held_path + "': ", 0), 0u) << capture.warnings[0];
    EXPECT_GT(capture.warnings[0].size(), ("cannot replace '" + held_path + "': ").size());

    EXPECT_EQ(ReadAnsiFile(out + "\\data\\held.txt"), "old held");
    EXPECT_EQ(ReadAnsiFile(out + "\\data\\free.txt"), "new free");
    Tree expected = {"data\\", "data\\free.txt", "data\\held.txt"};
    EXPECT_EQ(ListAnsiTree(out), expected);
}

}  // namespace

#endif
