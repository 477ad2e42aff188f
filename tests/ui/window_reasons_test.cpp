// The window tells why a run failed: after an error line and after a failed entry's line, one
// line with the reason the console tool gives on standard error.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "report/report.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui/run_command.h"
#include "ui/ui_texts.h"
#include "ui/window_helpers.h"
#include "ui_test_support.h"

namespace {

// The engine's reports in the orders it makes them: a reason before its error line (a folder
// that cannot be listed, an output that cannot be created), after a failed entry's line, from
// a worker thread, or with no failure at all (a note on a linked folder).
TEST(WindowReasons, EachFailureLineGetsTheReasonThatGoesWithIt)
{
    OpenMainWindow window;
    struct Case {
        const char* name;
        void (*report)();
        const char* log;
    };
    const Case cases[] = {
        {"reason before the error line",
         [] {
             LogAppend(ProcessSink(), "ext: wav ogg\r\n");
             ReportProblem(ProcessSink(), "cannot list folder", "tiles", "Access denied");
             LogAppend(ProcessSink(), "ERROR: no input files found.\r\n");
         },
         "ext: wav ogg\r\nERROR: no input files found.\r\n  cannot list folder 'tiles': Access denied.\r\n"},
        {"reason after a failed entry",
         [] {
             LogAppend(ProcessSink(), "tiles\\sub\\");
             LogAppend(ProcessSink(), "  .....  ");
             LogAppend(ProcessSink(), "FAILED\r\n");
             ReportProblem(ProcessSink(), "cannot list folder", "tiles\\sub", "Access denied");
             LogAppend(ProcessSink(), "tiles\\a.txt  .....  ok\r\n");
         },
         "tiles\\sub\\  .....  FAILED\r\n  cannot list folder 'tiles\\sub': Access denied.\r\n"
         "tiles\\a.txt  .....  ok\r\n"},
        {"reason from a worker thread",
         [] {
             std::thread worker([] { ReportWarning(ProcessSink(), "cannot convert the name of 'x' to code page cp1251"); });
             worker.join();
             LogAppend(ProcessSink(), "x  .....  FAILED\r\n");
         },
         "x  .....  FAILED\r\n  cannot convert the name of 'x' to code page cp1251.\r\n"},
        {"one reason line, however many warnings",
         [] {
             LogAppend(ProcessSink(), "a  .....  FAILED\r\n");
             ReportProblem(ProcessSink(), "cannot unpack", "a", "inflates to 2 bytes, not 1");
             ReportProblem(ProcessSink(), "cannot unpack", "a", "a second word");
             LogAppend(ProcessSink(), "\r\n1 errors found!\r\n");
         },
         "a  .....  FAILED\r\n  cannot unpack 'a': inflates to 2 bytes, not 1.\r\n\r\n1 errors found!\r\n"},
        {"a note with no failure leaves no line",
         [] {
             ReportProblem(ProcessSink(), "linked folder", "tiles\\two", "it leads to 'tiles\\one'");
             LogAppend(ProcessSink(), "\r\n");
             LogAppend(ProcessSink(), "ERROR: no input files found.\r\n");
         },
         "\r\nERROR: no input files found.\r\n"},
        {"a file another program holds open",
         [] {
             ReportProblem(ProcessSink(), "cannot create archive", "game.pak", "used by another process");
             LogAppend(ProcessSink(), "ERROR: can't create output file.\r\n");
         },
         "ERROR: can't create output file.\r\n"
         "  cannot create archive 'game.pak': another program, such as the running game, holds it open.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogAppend(ProcessSink(), nullptr);
        c.report();
        EXPECT_EQ(window.Text(IDC_LOG), c.log);
    }
    // A reason left over from a run does not reach the next one.
    LogAppend(ProcessSink(), nullptr);
    ReportProblem(ProcessSink(), "cannot create archive", "old.pak", "used by another process");
    LogAppend(ProcessSink(), nullptr);
    LogAppend(ProcessSink(), "ERROR: invalid input.\r\n");
    EXPECT_EQ(window.Text(IDC_LOG), "ERROR: invalid input.\r\n");
}

// Inserts "  reason.\r\n" after the first line of log that ends with line_end.
std::string WithReasonAfter(const std::string& log, const std::string& line_end, const std::string& reason)
{
    size_t at = log.find(line_end);
    if (at == std::string::npos)
        return log + "<no line ending in " + line_end + ">";
    return log.substr(0, at + line_end.size()) + "  " + reason + ".\r\n" + log.substr(at + line_end.size());
}

struct WindowUnpack {
    std::string log;
    std::vector<ShownBox> boxes;
};

WindowUnpack UnpackThroughTheWindow(const std::string& archive, const std::string& folder)
{
    OpenMainWindow window;
    BoxCapture boxes;
    window.Click(IDC_MODE_UNPACK);
    window.SetText(IDC_INPUT_PATH, archive);
    window.SetText(IDC_OUTPUT_PATH, folder);
    window.Click(IDC_RUN);
    return WindowUnpack{window.Text(IDC_LOG), boxes.boxes};
}

// Real unpacks that fail: the window's log is the engine's, with the console's reason after
// the failure's line.
TEST(WindowReasons, UnpackFailuresSayWhy)
{
    TempDir temp;
    MakeFolders(temp.Sub("out"));
    WriteBytes(temp.Sub("tiles/a.txt"), std::string(4000, 'a'));
    WriteBytes(temp.Sub("tiles/b.txt"), "beta");
    std::string tiles = temp.path + "\\tiles";
    std::string good = temp.path + "\\good.pak";
    {
        ReportCapture quiet;
        RunForm form = {kModePack, tiles.c_str(), good.c_str(), "", ""};
        ResultBox no_box = {nullptr, nullptr};
        RunCommand(form, no_box);
    }
    std::string bytes = ReadBytes(temp.Sub("good.pak"));
    ASSERT_GT(bytes.size(), 40u);
    // The first entry's data starts right after the header: its zlib header broken.
    std::string damaged = bytes;
    damaged[28] = 0;
    damaged[29] = 0;
    WriteBytes(temp.Sub("damaged.pak"), damaged);
    WriteBytes(temp.Sub("notes.pak"), "not an archive at all");

    struct Case {
        const char* archive;
        const char* line_end;
    };
    const Case cases[] = {
        {"missing.pak", "ERROR: can't open input file.\r\n"},
        {"notes.pak", "ERROR: unknown header.\r\n"},
        {"damaged.pak", "  .....  FAILED\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::string archive = temp.path + "\\" + c.archive;
        std::string folder = temp.path + "\\out";
        std::string direct_log;
        std::vector<std::string> warnings;
        {
            ReportCapture direct;
            RunForm form = {kModeUnpack, archive.c_str(), folder.c_str(), "", ""};
            ResultBox no_box = {nullptr, nullptr};
            RunCommand(form, no_box);
            direct_log = direct.log;
            warnings = direct.warnings;
        }
        ASSERT_EQ(warnings.size(), 1u) << direct_log;
        std::string expected = WithReasonAfter(direct_log, c.line_end, warnings[0]);
        WindowUnpack run = UnpackThroughTheWindow(archive, folder);
        EXPECT_EQ(run.log, expected);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, kUnpackFailed);
    }
}

// A folder the run cannot switch to: the system's reason, as the console tool gives it.
TEST(WindowReasons, AFolderThatCannotBeEnteredSaysWhy)
{
    TempDir temp;
    std::string missing = temp.path + "\\absent";
    ASSERT_FALSE(SetCurrentDirectoryA(missing.c_str()));
    std::string reason = SystemErrorText(GetLastError());
    OpenMainWindow window;
    BoxCapture boxes;
    window.Click(IDC_MODE_UNPACK);
    window.SetText(IDC_INPUT_PATH, "game.pak");
    window.SetText(IDC_OUTPUT_PATH, missing + "\\");
    window.Click(IDC_RUN);
    EXPECT_EQ(window.Text(IDC_LOG), "ERROR: could not switch to output directory: " + missing +
                                        "\r\n  cannot switch to folder '" + missing + "': " + reason + ".\r\n");
    window.Click(IDC_MODE_PACK);
    window.SetText(IDC_INPUT_PATH, missing + "\\tiles");
    window.SetText(IDC_OUTPUT_PATH, "game.pak");
    window.Click(IDC_RUN);
    EXPECT_EQ(window.Text(IDC_LOG), "ERROR: could not switch to input directory: " + missing +
                                        "\r\n  cannot switch to folder '" + missing + "': " + reason + ".\r\n");
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].text, kUnpackFailed);
    EXPECT_EQ(boxes.boxes[1].text, kPackFailed);
}

// A game holds the archive open: the log says that another program holds it, and the box
// says so in its second line.
TEST(WindowReasons, ArchiveHeldByTheGame)
{
    TempDir temp;
    WriteBytes(temp.Sub("tiles/a.txt"), "alpha");
    WriteBytes(temp.Sub("game.pak"), "old");
    std::string archive = temp.Sub("game.pak");
    HANDLE held = CreateFileA(archive.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string output = temp.path + "\\game.pak";
    OpenMainWindow window;
    BoxCapture boxes;
    window.SetText(IDC_INPUT_PATH, temp.path + "\\tiles");
    window.SetText(IDC_OUTPUT_PATH, output);
    window.Click(IDC_RUN);
    CloseHandle(held);
    std::string log = window.Text(IDC_LOG);
    std::string lines = "ERROR: can't create output file.\r\n  cannot create archive '" + output +
                        "': another program, such as the running game, holds it open.\r\n";
    EXPECT_TRUE(EndsWith(log, lines)) << log;
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, std::string(kPackFailed) + "\n" + kPackOutputHeld);
    EXPECT_EQ(boxes.boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(ReadBytes(archive), "old");
}

}  // namespace
