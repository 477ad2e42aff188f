// pak's progress bar moves by bytes: one big entry shows the shares between 0 and 100.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

// The shares the bar showed ("[###---] 0/1  42%  ..."), each once.
std::set<int> ShownPercentages(const std::string& err)
{
    std::set<int> shown;
    std::regex share(R"(\] \d+/\d+ +(\d+)%)");
    for (std::sregex_iterator it(err.begin(), err.end(), share), end; it != end; ++it)
        shown.insert(std::stoi((*it)[1].str()));
    return shown;
}

TEST(ProgressTest, OneBigFileMovesTheBarByBytes)
{
    TempDir dir;
    // Large enough to be compressed in pieces, whose progress the bar shows; on one worker
    // its bytes take well over the bar's tenth of a second to compress (on many cores the
    // pieces could all finish within one tenth, and the bar would show only 0 and 100).
    WriteBytes(dir.Sub("Data/level.txt"), GameTextLike(48 << 20));
    PakRun pack = RunPak({"pack", "-q", "-j", "1", "--progress", "always", "Data", "game.pak"}, dir.path);
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    std::set<int> shown = ShownPercentages(pack.err);
    ASSERT_FALSE(shown.empty()) << pack.err;
    EXPECT_EQ(*shown.rbegin(), 100);
    EXPECT_TRUE(shown.lower_bound(1) != shown.end() && *shown.lower_bound(1) < 100) << pack.err;
    EXPECT_TRUE(Contains(pack.err, "/48.0 MiB")) << pack.err;
    EXPECT_TRUE(Contains(pack.err, " 1/1 100%  48.0 MiB/48.0 MiB")) << pack.err;

    // Unpack counts the entries' sizes.
    PakRun unpack = RunPak({"unpack", "-q", "--progress", "always", "game.pak", "out"}, dir.path);
    ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
    EXPECT_TRUE(Contains(unpack.err, " 1/1 100%  48.0 MiB/48.0 MiB")) << unpack.err;
}

// The bytes in all are the files' sizes for a pack, and the sizes of the entries taken for
// an unpack or a verify; the last bar shows every one of them done.
TEST(ProgressTest, TotalsAreTheBytesOfTheEntriesTaken)
{
    TempDir dir;
    WriteBytes(dir.Sub("Data/a.txt"), RandomBytes(1000, 1));
    WriteBytes(dir.Sub("Data/empty.txt"), "");
    WriteBytes(dir.Sub("Data/music/b.ogg"), RandomBytes(3000, 2));
    const struct {
        std::vector<std::string> args;
        const char* last_figures;
    } cases[] = {
        {{"pack", "Data", "game.pak"}, "] 3/3 100%  3.9 KiB/3.9 KiB"},
        {{"unpack", "game.pak", "out"}, "] 3/3 100%  3.9 KiB/3.9 KiB"},
        {{"unpack", "game.pak", "one", "data/a.txt"}, "] 1/1 100%  1000 B/1000 B"},
        {{"verify", "game.pak"}, "] 3/3 100%  3.9 KiB/3.9 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"-q", "--progress=always"});
        PakRun run = RunPak(args, dir.path);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(Contains(run.err, c.last_figures)) << run.err;
    }
}

}  // namespace
