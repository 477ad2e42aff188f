// Large compressed files started ahead of the writer: the archive and the log are what a
// pack on one worker writes, with any number of them and any worker count.
#include <gtest/gtest.h>

#include <string>

#include "engine/packing/early_entries.h"
#include "engine/packing/packer.h"
#include "support/test_support.h"

namespace {

const char* const kDefaultList = "wav ogg ym jpg png zip";

TEST(PackEarlyFiles, SameBytesAndLogForEveryThreadCount)
{
    TempDir dir;
    // Small files around large ones, so that the large ones start well ahead of the writer,
    // and a large stored file among them.
    for (int i = 0; i < 300; i++)
        WriteBytes(dir.Sub("src/data/a" + std::to_string(1000 + i) + ".txt"), GameTextLike(500 + 37 * i));
    for (int i = 0; i < 5; i++)
        WriteBytes(dir.Sub("src/data/b" + std::to_string(i) + ".txt"),
                   GameTextLike((size_t)kEarlyEntryBytes + (size_t)i * 300000));
    WriteBytes(dir.Sub("src/data/c.ogg"), RandomBytes(3 << 20, 7));
    WriteBytes(dir.Sub("src/data/m0.txt"), GameTextLike(9 << 20));
    for (int i = 0; i < 300; i++)
        WriteBytes(dir.Sub("src/data/z" + std::to_string(1000 + i) + ".txt"), GameTextLike(800 + 11 * i));
    std::string bytes, log;
    for (int threads : {1, 4, 8, 16}) {
        SCOPED_TRACE(threads);
        CurrentDirGuard cd(dir.Sub("src"));
        ReportCapture capture;
        std::string archive = dir.Sub("out" + std::to_string(threads) + ".pak");
        ASSERT_EQ(PackWithThreads(threads, "data", archive.c_str(), kDefaultList), 1) << capture.log;
        if (bytes.empty()) {
            bytes = ReadBytes(archive);
            log = capture.log;
        }
        EXPECT_TRUE(ReadBytes(archive) == bytes) << "the archive differs from one worker's";
        EXPECT_EQ(capture.log, log);
    }
    ArchiveView view = ReadArchive(bytes);
    ASSERT_TRUE(view.ok);
    EXPECT_EQ(view.records.size(), 607u);
}

}  // namespace
