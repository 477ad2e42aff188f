// The run command: every refusal, packs and unpacks that succeed or fail, the preamble,
// the result box and the current directory it leaves behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "engine/packing/packer.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"
#include "ui/run_command.h"

namespace {

const std::string kPackDone = "\323\357\340\352\356\342\352\340 \347\340\342\345\360\370\345\355\340!";
const std::string kPackFailed = "\316\370\350\341\352\340 \363\357\340\352\356\342\352\350!";
const std::string kUnpackDone = "\320\340\361\357\340\352\356\342\352\340 \347\340\342\345\360\370\345\355\340!";
const std::string kUnpackFailed = "\316\370\350\341\352\340 \360\340\361\357\340\352\356\342\352\350!";
// "the archive is held open by another program (is the game running?)."
const std::string kPackOutputHeld =
    "\300\360\365\350\342 \356\362\352\360\373\362 \344\360\363\343\356\351 "
    "\357\360\356\343\360\340\354\354\356\351 (\347\340\357\363\371\345\355\340 \350\343\360\340?).";

// The text is held as a string of its own, so it stays valid after the callback returns.
struct Box {
    std::string text;
    unsigned icon;
};

// The context is the address of CapturedRun's boxes vector, as Go sets it; the cast must keep
// matching that type.
void KeepBox(void* context, const char* text, unsigned icon)
{
    static_cast<std::vector<Box>*>(context)->push_back(Box{text, icon});
}

std::string CurrentDirectory()
{
    char path[MAX_PATH * 2];
    // On success the result is the length without the terminator. The 520-byte buffer leaves room
    // for the 257-character directory used further down.
    DWORD got = GetCurrentDirectoryA(sizeof path, path);
    return std::string(path, got);
}

// Runs the command with a capturing sink; the log starts out non-empty to show it is cleared.
struct CapturedRun {
    ReportCapture report;
    std::vector<Box> boxes;

    void Go(int mode, const std::string& input, const std::string& output, const char* no_compress = "",
            const char* password = "")
    {
        report.log = "left from the last run\r\n";
        // The form holds bare pointers into the caller's strings, which stay alive until
        // RunCommand returns.
        RunForm form = {mode, input.c_str(), output.c_str(), no_compress, password};
        ResultBox box = {KeepBox, &boxes};
        RunCommand(form, box);
    }
};

// A small folder to pack: stored and compressed files, a sub-folder, upper-case names.
void MakeTiles(const std::string& folder)
{
    // Four files in all, which is where the progress maximum and step count of 4 in the tests
    // below come from. The upper-case name shows the lower-casing on unpack, and the empty file
    // covers size zero.
    WriteBytes(folder + "/Map.TXT", "the map\r\n");
    WriteBytes(folder + "/music/theme.ogg", std::string(3000, 'o'));
    WriteBytes(folder + "/gfx/tile01.bmp", std::string(5000, '\x11'));
    WriteBytes(folder + "/gfx/empty.dat", "");
}

// The log field is the complete expected log, not a part of it; name only labels a failing case.
struct RefusalCase {
    const char* name;
    int mode;
    std::string input;
    std::string output;
    std::string log;
};

// A refusal comes before the preamble and before any file is counted, so the log is exactly one
// line and the progress range is set once, to 0, with no steps. The input is judged before the
// output: "tiles" with an empty output reports the input.
TEST(RunCommand, RefusalsLogOneLineAndShowTheFailureBox)
{
    TempDir temp;
    // Neither level exists, so a switch to this folder fails. For packing it stands as the parent
    // of the folder to pack, for unpacking as the output folder itself.
    const std::string missing = temp.path + "\\no\\such";
    const RefusalCase cases[] = {
        {"pack: empty input", kModePack, "", "", "ERROR: invalid input.\r\n"},
        {"pack: bare name", kModePack, "tiles", "game.pak", "ERROR: invalid input.\r\n"},
        {"pack: only a leading backslash", kModePack, "\\tiles", "game.pak", "ERROR: invalid input.\r\n"},
        {"pack: lone backslash", kModePack, "\\", "game.pak", "ERROR: invalid input.\r\n"},
        {"pack: one character", kModePack, "t", "game.pak", "ERROR: invalid input.\r\n"},
        {"pack: forward slashes", kModePack, "C:/games/tiles", "game.pak", "ERROR: invalid input.\r\n"},
        {"pack: two trailing backslashes", kModePack, temp.path + "\\tiles\\\\", "game.pak",
         "ERROR: invalid input.\r\n"},
        {"pack: input checked before output", kModePack, "tiles", "", "ERROR: invalid input.\r\n"},
        {"pack: empty output", kModePack, temp.path + "\\tiles", "", "ERROR: invalid output.\r\n"},
        {"pack: parent missing", kModePack, missing + "\\tiles", "game.pak",
         "ERROR: could not switch to input directory: " + missing + "\r\n"},
        {"unpack: empty input", kModeUnpack, "", "", "ERROR: invalid input.\r\n"},
        {"unpack: empty output", kModeUnpack, "game.pak", "", "ERROR: invalid output.\r\n"},
        {"unpack: output missing", kModeUnpack, "game.pak", missing,
         "ERROR: could not switch to output directory: " + missing + "\r\n"},
        {"unpack: output missing, trailing backslash", kModeUnpack, "game.pak", missing + "\\",
         "ERROR: could not switch to output directory: " + missing + "\r\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = CurrentDirectory();
        CapturedRun run;
        run.Go(c.mode, c.input, c.output);
        EXPECT_EQ(run.report.log, c.log);
        EXPECT_EQ(run.report.progress_begins, 1);
        EXPECT_EQ(run.report.progress_max, 0u);
        EXPECT_EQ(run.report.progress_steps, 0);
        // Stops the test here when no box came, because the next lines index the vector.
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, c.mode == kModePack ? kPackFailed : kUnpackFailed);
        EXPECT_EQ(run.boxes[0].icon, static_cast<unsigned>(MB_ICONERROR));
        // The directory has to be unchanged on every refusal, including those where the switch
        // itself was tried and failed.
        EXPECT_EQ(CurrentDirectory(), before);
    }
    EXPECT_FALSE(FolderExists(temp.path + "/no"));  // the output folder is never created
}

TEST(RunCommand, PackWritesTheArchiveThePackerWritesAndRestoresTheDirectory)
{
    TempDir temp;
    MakeTiles(temp.Sub("games/tiles"));
    std::string before = CurrentDirectory();

    // A trailing backslash is dropped; a relative output lands beside the packed folder.
    CapturedRun run;
    run.Go(kModePack, temp.path + "\\games\\tiles\\", "game.pak", "ogg", "");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, kPackDone);
    EXPECT_EQ(run.boxes[0].icon, static_cast<unsigned>(MB_ICONINFORMATION));
    EXPECT_EQ(CurrentDirectory(), before);
    // The folder appears without its trailing backslash, while the output appears as it was
    // entered, still relative.
    std::string preamble = "Pack\r\nFrom: " + temp.path + "\\games\\tiles\r\nTo: game.pak\r\n";
    EXPECT_EQ(run.report.log.substr(0, preamble.size()), preamble);
    // The first piece appended must be the title line, so nothing is written ahead of the
    // preamble.
    EXPECT_EQ(run.report.pieces[0], "Pack\r\n");
    EXPECT_EQ(run.report.progress_max, 4u);
    EXPECT_EQ(run.report.progress_steps, 4);
    ASSERT_TRUE(FileExists(temp.Sub("games/game.pak")));

    // Created after the run has finished, so the direct pack's lines are collected here and not
    // added to the run's log.
    ReportCapture direct_report;
    {
        // Makes "tiles" and "direct.pak" resolve against the same parent folder that the command
        // switches to. The guard's block ends before the archives are compared.
        CurrentDirGuard in_games(temp.Sub("games"));
        ASSERT_EQ(PackFolder("tiles", "direct.pak", "ogg", ""), 1);
    }
    // Equal bytes require that the packer gives the same output for the same folder, no-compress
    // text and password, whatever the archive is called.
    EXPECT_EQ(ReadBytes(temp.Sub("games/game.pak")), ReadBytes(temp.Sub("games/direct.pak")));
    // After the preamble the command must add nothing of its own to what the packer logs.
    EXPECT_EQ(run.report.log.substr(preamble.size()), direct_report.log);
}

TEST(RunCommand, PackPassesThePasswordWithoutShowingIt)
{
    TempDir temp;
    MakeTiles(temp.Sub("tiles"));
    CapturedRun with;
    with.Go(kModePack, temp.path + "\\tiles", temp.path + "\\with.pak", "", "s3cr3t-word");
    ASSERT_EQ(with.boxes.size(), 1u);
    EXPECT_EQ(with.boxes[0].text, kPackDone);
    EXPECT_NE(with.report.log.find("protected by a password"), std::string::npos);
    // The log may say that a password is in use but must not contain the password itself.
    EXPECT_EQ(with.report.log.find("s3cr3t-word"), std::string::npos);
    CapturedRun without;
    without.Go(kModePack, temp.path + "\\tiles", temp.path + "\\without.pak", "", "");
    EXPECT_EQ(without.report.log.find("protected by a password"), std::string::npos);
    // Only the password differs between the two runs, so differing bytes show that it reached the
    // packer.
    EXPECT_NE(ReadBytes(temp.Sub("with.pak")), ReadBytes(temp.Sub("without.pak")));
}

TEST(RunCommand, PackOfAMissingFolderFailsAfterThePreamble)
{
    TempDir temp;
    std::string before = CurrentDirectory();
    CapturedRun run;
    // The parent, the temporary folder, exists, so the switch succeeds and the failure comes only
    // from the pack. That is why the preamble is present here, unlike in the refusal with a
    // missing parent.
    run.Go(kModePack, temp.path + "\\absent", "game.pak");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, kPackFailed);
    EXPECT_EQ(run.boxes[0].icon, static_cast<unsigned>(MB_ICONERROR));
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // log begins with this text.
    EXPECT_EQ(run.report.log.rfind("Pack\r\nFrom: " + temp.path + "\\absent\r\nTo: game.pak\r\n", 0), 0u);
    EXPECT_EQ(CurrentDirectory(), before);
}

// A game holds the archive open (read access, read sharing only). Held from the start, the
// pack fails at once, and the box says that another program holds the archive; taken during the pack, the box says the archive
// was not replaced and where the new one is.
TEST(RunCommand, HeldArchiveBoxSaysWhereTheNewArchiveIs)
{
    const std::string kNotReplaced =  // "the archive file is in use by another program and was not replaced:"
        "\324\340\351\353 \340\360\365\350\342\340 \347\340\355\377\362 \344\360\363\343\356\351 "
        "\357\360\356\343\360\340\354\354\356\351 \350 \355\345 \347\340\354\345\355\270\355:";
    const std::string kKeptAs =  // "the new archive was saved as:"
        "\315\356\342\373\351 \340\360\365\350\342 \361\356\365\360\340\355\270\355 \352\340\352:";
    for (int during = 0; during < 2; during++) {
        SCOPED_TRACE(during ? "taken during the pack" : "held before the pack");
        TempDir temp;
        MakeTiles(temp.Sub("tiles"));
        WriteBytes(temp.Sub("game.pak"), "old");
        std::string archive = temp.Sub("game.pak");
        HANDLE held = INVALID_HANDLE_VALUE;
        auto hold = [&] {
            held = CreateFileA(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        };
        CapturedRun run;
        if (during)
            run.report.on_append = [&](const std::string& piece) {
                if (held == INVALID_HANDLE_VALUE && piece == "  .....  ")
                    hold();
            };
        else
            hold();
        run.Go(kModePack, temp.path + "\\tiles", "game.pak");
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        CloseHandle(held);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].icon, static_cast<unsigned>(MB_ICONERROR));
        EXPECT_EQ(ReadBytes(archive), "old");
        if (!during) {
            EXPECT_EQ(run.boxes[0].text, kPackFailed + "\n" + kPackOutputHeld);
            EXPECT_FALSE(FileExists(temp.Sub("game.new.pak")));
            continue;
        }
        std::string kept = temp.path + "\\game.new.pak";
        EXPECT_EQ(run.boxes[0].text, kNotReplaced + "\ngame.pak\n\n" + kKeptAs + "\n" + kept);
        EXPECT_NE(run.report.log.find("the new archive is " + kept + "\r\n"), std::string::npos) << run.report.log;
        EXPECT_TRUE(FileExists(kept));
    }
}

TEST(RunCommand, UnpackOpensARelativeArchiveInTheOutputFolder)
{
    TempDir temp;
    MakeTiles(temp.Sub("tiles"));
    {
        // Collects the log of this preparatory pack and is gone before the run under test starts.
        ReportCapture quiet;
        MakeFolders(temp.Sub("out"));
        // Packing from the temporary folder puts the archive in out, so a bare "game.pak" is found
        // only after the switch to the output folder.
        CurrentDirGuard here(temp.path);
        ASSERT_EQ(PackFolder("tiles", "out\\game.pak", "ogg", ""), 1);
    }
    std::string before = CurrentDirectory();
    CapturedRun run;
    // In Unpack mode the no-compress text and the password play no part.
    run.Go(kModeUnpack, "game.pak", temp.path + "\\out\\", "nothing at all", "some password");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, kUnpackDone);
    EXPECT_EQ(run.boxes[0].icon, static_cast<unsigned>(MB_ICONINFORMATION));
    EXPECT_EQ(CurrentDirectory(), before);
    std::string preamble = "Unpack\r\nFrom: game.pak\r\nTo: " + temp.path + "\\out\r\n";
    EXPECT_EQ(run.report.log.substr(0, preamble.size()), preamble);
    EXPECT_EQ(run.report.progress_steps, 4);
    // Folders are listed with a trailing slash, so four files and two folders give six entries.
    std::vector<std::string> unpacked = {"gfx/", "gfx/empty.dat", "gfx/tile01.bmp", "map.txt", "music/",
                                         "music/theme.ogg"};  // names come back lower-cased
    EXPECT_EQ(ListTree(temp.Sub("out/tiles")), unpacked);
    EXPECT_EQ(ReadBytes(temp.Sub("out/tiles/gfx/tile01.bmp")), ReadBytes(temp.Sub("tiles/gfx/tile01.bmp")));
    EXPECT_EQ(ReadBytes(temp.Sub("out/tiles/map.txt")), "the map\r\n");
}

TEST(RunCommand, UnpackOfAMissingArchiveFailsAndRestoresTheDirectory)
{
    TempDir temp;
    std::string before = CurrentDirectory();
    CapturedRun run;
    // The output folder exists, so the refusal checks pass and the missing archive is what fails.
    run.Go(kModeUnpack, temp.path + "\\absent.pak", temp.path);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, kUnpackFailed);
    EXPECT_EQ(run.boxes[0].icon, static_cast<unsigned>(MB_ICONERROR));
    EXPECT_EQ(run.report.log.rfind("Unpack\r\nFrom: " + temp.path + "\\absent.pak\r\nTo: " + temp.path + "\r\n", 0),
              0u);
    EXPECT_NE(run.report.log.find("ERROR: "), std::string::npos);
    EXPECT_EQ(CurrentDirectory(), before);
}

// A starting directory longer than 255 characters is still the one the run returns to.
TEST(RunCommand, RestoresALongCurrentDirectory)
{
    TempDir temp;
    MakeTiles(temp.Sub("tiles"));
    // 257 characters: past the old 256-byte buffer, within what the system allows.
    std::string deep = temp.path;
    // Each pass adds 11 characters, so a shorter path ends between 236 and 246. The last part then
    // fills up to 257: from 240 it is a backslash and 16 letters. Every folder name stays short.
    while (deep.size() < 236)
        deep += "\\" + std::string(10, 'd');
    deep += "\\" + std::string(257 - deep.size() - 1, 'e');
    MakeFolders(deep);
    if (!SetCurrentDirectoryA(deep.c_str()))
        GTEST_SKIP() << "this system cannot make a " << deep.size() << "-character current directory";
    std::string before = CurrentDirectory();
    CapturedRun run;
    run.Go(kModePack, temp.path + "\\tiles", temp.path + "\\game.pak");
    // Read before stepping out of the deep folder. Windows does not remove a folder that is a
    // process's current directory, so the test has to leave the tree before the temporary folder
    // is cleaned up.
    std::string after = CurrentDirectory();
    SetCurrentDirectoryA(temp.path.c_str());
    SetCurrentDirectoryA("C:\\");
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, kPackDone);
    // Confirms that the run really started from a directory beyond 255 characters.
    EXPECT_GT(before.size(), 255u);
    EXPECT_EQ(after, before);
}

// A folder that lies in a drive's root: the switch goes to the root, not to the drive's
// current directory (which "C:" alone would name).
TEST(RunCommand, FolderInADriveRootIsFoundInTheRoot)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    std::string drive(windows, 2);  // "C:"
    // The process id keeps test processes running at the same time from sharing a folder in the
    // drive root.
    std::string folder = drive + "\\pak-ui-test-" + std::to_string(GetCurrentProcessId());
    MakeTiles(folder);
    TempDir temp;
    std::string before = CurrentDirectory();
    // Moves the drive's current directory away from its root. If the command switched to "C:"
    // instead of "C:\", it would look for the folder under the Windows directory and fail.
    SetCurrentDirectoryA(windows);
    CapturedRun run;
    run.Go(kModePack, folder, temp.path + "\\root.pak");
    // Restores the directory and removes the folder before any assertion, because a failed ASSERT
    // returns at once and would leave the folder in the drive root.
    SetCurrentDirectoryA(before.c_str());
    std::filesystem::remove_all(folder);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, kPackDone) << run.report.log;
    EXPECT_EQ(run.report.log.rfind("Pack\r\nFrom: " + folder + "\r\n", 0), 0u);
}

}  // namespace
