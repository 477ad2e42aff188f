// --no-sync, for scratch archives: pack, add and delete take it and write the same bytes
// as without it; the commands that replace no archive refuse it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

TEST(NoSync, EditsWriteTheSameArchiveAndOtherCommandsRefuseIt)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), GameTextLike(6000));
    WriteBytes(dir.Sub("data/b.ogg"), RandomBytes(4000, 9));
    WriteBytes(dir.Sub("extra/c.txt"), "added");
    const std::vector<std::vector<std::string>> edits = {
        {"pack", "data", "ARCHIVE"}, {"add", "ARCHIVE", "extra/c.txt"}, {"delete", "ARCHIVE", "data/b.ogg"}};
    for (const char* archive : {"synced.pak", "unsynced.pak"}) {
        for (std::vector<std::string> edit : edits) {
            for (std::string& arg : edit)
                if (arg == "ARCHIVE")
                    arg = archive;
            if (std::string(archive) == "unsynced.pak")
                edit.insert(edit.begin() + 1, "--no-sync");
            PakRun run = RunPak(edit, dir.path);
            EXPECT_EQ(run.exit_code, 0) << edit[0] << ": " << run.err;
        }
    }
    EXPECT_EQ(ReadBytes(dir.Sub("unsynced.pak")), ReadBytes(dir.Sub("synced.pak")));
    PakRun unpack = RunPak({"unpack", "--no-sync", "synced.pak", "out"}, dir.path);
    EXPECT_EQ(unpack.exit_code, 2) << unpack.err;
    EXPECT_FALSE(FolderExists(dir.Sub("out")));
}

}  // namespace
