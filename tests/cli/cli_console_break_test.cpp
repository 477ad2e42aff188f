// A console event (Ctrl-C, Ctrl-Break, a closed console) that reaches pak.exe mid-pack ends
// it as interrupted, with no temporary file and the earlier archive whole.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(ConsoleEventMidPack, EndsThePackAsInterruptedAndLeavesTheEarlierArchive)
{
    TempDir dir;
    // A log far longer than the pipe holds: pak waits on it until the test reads on.
    for (int i = 0; i < 800; i++)
        WriteBytes(dir.Sub("data/" + std::to_string(i) + std::string(100, 'n') + ".txt"), "file " + std::to_string(i));
    WriteBytes(dir.Sub("out/game.pak"), "the earlier archive");
    PakConsoleChild child;
    ASSERT_TRUE(StartPakOnConsole({"pack", "-j", "2", "data", "out\\game.pak"}, dir.path, &child));
    std::string first = ReadPakConsoleOutput(&child, 1);
    ASSERT_EQ(first.rfind("Extentions: ", 0), 0u) << first;
    if (!SendCtrlC(child)) {
        DWORD error = GetLastError();
        std::string err;
        WaitForPakConsole(&child, 0, &err);
        GTEST_SKIP() << "this host cannot send a console event (error " << error << ", console "
                     << (GetConsoleWindow() ? "with" : "without") << " a window)";
    }
    // A pak that the event did not end would go on to its end once its log is read (and
    // exit 0, the archive replaced, as it did under Wine).
    Sleep(2000);
    std::string err;
    long long code = WaitForPakConsole(&child, 60000, &err);
    EXPECT_EQ(code, (long long)STATUS_CONTROL_C_EXIT) << err;
    EXPECT_EQ(ListTree(dir.Sub("out")), std::vector<std::string>{"game.pak"});
    EXPECT_EQ(ReadBytes(dir.Sub("out/game.pak")), "the earlier archive");
    // Standard error says what became of the archive.
    EXPECT_TRUE(Contains(err, "pak: packing folder 'data' into 'out\\game.pak' was interrupted; archive "
                              "'out\\game.pak' is kept as it was\r\n"))
        << err;
}

}  // namespace

#endif  // _WIN32
