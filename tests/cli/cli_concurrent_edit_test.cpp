// Edits of one archive started together never drop each other: two adds of different
// files, an add beside a delete, each round started at once; both exit 0 and the archive
// holds both changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

// The command quiet (-q), so that only errors show.
std::vector<std::string> Quiet(const std::vector<std::string>& command)
{
    std::vector<std::string> args = {command[0], "-q"};
    args.insert(args.end(), command.begin() + 1, command.end());
    return args;
}

// Runs both commands of pak at once in cwd.
void RunTogether(const std::vector<std::string>& first, const std::vector<std::string>& second,
                 const std::string& cwd, PakRun* first_run, PakRun* second_run)
{
    std::thread other([&] { *second_run = RunPak(second, cwd); });
    *first_run = RunPak(first, cwd);
    other.join();
}

std::vector<std::string> NamesIn(const std::string& archive)
{
    std::vector<std::string> names;
    for (const CraftRecord& record : ReadArchive(ReadBytes(archive)).records)
        names.push_back(record.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Rounds of each case: a lost change shows in most rounds without the lock.
const int kRounds = 20;

struct TogetherCase {
    const char* label;
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::vector<std::string> names;  // the archive's entries after both, sorted
};

TEST(ConcurrentEdits, NeitherOfTwoEditsStartedTogetherIsLost)
{
    const TogetherCase cases[] = {
        {"two adds of different files", {"add", "game.pak", "data/b.txt"}, {"add", "game.pak", "data/c.txt"},
         {"data\\a.txt", "data\\b.txt", "data\\c.txt", "data\\old.txt"}},
        {"an add beside a delete", {"add", "game.pak", "data/b.txt"}, {"delete", "game.pak", "data/old.txt"},
         {"data\\a.txt", "data\\b.txt"}},
    };
    for (const TogetherCase& c : cases) {
        TempDir dir;
        WriteBytes(dir.Sub("data/a.txt"), GameTextLike(20000));
        WriteBytes(dir.Sub("data/old.txt"), GameTextLike(3000));
        WriteBytes(dir.Sub("data/b.txt"), GameTextLike(5000));
        WriteBytes(dir.Sub("data/c.txt"), RandomBytes(7000, 2));
        for (int round = 0; round < kRounds; round++) {
            SCOPED_TRACE(std::string(c.label) + ", round " + std::to_string(round));
            PakRun packed = RunPak({"pack", "-q", "--exclude", "b.txt", "--exclude", "c.txt", "data", "game.pak"},
                                   dir.path);
            ASSERT_EQ(packed.exit_code, 0) << packed.err;
            PakRun first, second;
            RunTogether(Quiet(c.first), Quiet(c.second), dir.path, &first, &second);
            EXPECT_EQ(first.exit_code, 0) << first.err;
            EXPECT_EQ(second.exit_code, 0) << second.err;
            EXPECT_EQ(NamesIn(dir.Sub("game.pak")), c.names);
            EXPECT_EQ(RunPak({"verify", "-q", "game.pak"}, dir.path).exit_code, 0);
            EXPECT_FALSE(FileExists(dir.Sub("game.pak.lock"))) << "the lock file goes with the last edit";
            if (HasFailure())
                break;
        }
    }
}

}  // namespace
