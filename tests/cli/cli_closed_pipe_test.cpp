// pak.exe on a closed pipe: a reader that takes the first line and goes (`pak list | head -1`)
// ends pak quietly with status 1, as SIGPIPE ends it quietly on POSIX.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

TEST(ClosedPipe, ListAndCatEndQuietlyWithStatusOne)
{
    TempDir dir;
    // Both outputs fill the pipe's buffer many times over.
    std::vector<CraftFile> files;
    for (int i = 0; i < 4000; i++)
        files.push_back({"data\\level-" + std::to_string(i) + ".txt", "x", false});
    files.push_back({"data\\big.txt", RandomBytes(2 << 20, 7), true});
    WriteBytes(dir.Sub("game.pak"), CraftArchive(files));
    const std::vector<std::vector<std::string>> commands = {
        {"list", "game.pak"},
        {"cat", "game.pak", "data/big.txt"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        std::string head;
        PakRun run = RunPakIntoClosingPipe(args, dir.path, 100, &head);
        EXPECT_EQ(head.size(), 100u);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "");
    }
}

}  // namespace
#endif
