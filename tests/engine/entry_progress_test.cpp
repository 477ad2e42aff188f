// Progress within big entries and the reports that the operation is alive: which thread
// sends them, what they say, and that the log does not change with them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/packing/engine_run.h"
#include "engine/workers/entry_progress.h"
#include "engine/workers/ordered_work.h"
#include "engine/packing/packer.h"
#include "engine/unpacking/unpacker.h"
#include "support/test_support.h"

namespace {

const size_t kMiB = 1 << 20;

// The log alone, as a sink that takes nothing else gets it.
struct LogOnly {
    std::string log;
    ReportSink previous;
    LogOnly()
    {
        ReportSink sink = {};
        sink.log_append = [](void* context, const char* text) {
            if (text)
                static_cast<LogOnly*>(context)->log += text;
        };
        sink.context = this;
        previous = SetReportSink(&sink);
    }
    ~LogOnly() { SetReportSink(&previous); }
};

int PackWith(const std::string& src, const std::string& archive, int threads, long long whole_file_bytes)
{
    CurrentDirGuard cd(src);
    EXPECT_EQ(ClaimEntryTable("BUG#1\r\n", ProcessSink()), 1);
    EngineRun run = ProcessRun();
    run.request.threads = threads;
    run.whole_file_bytes = whole_file_bytes;
    return PackFolderRun(&run, "data", archive.c_str(), "ogg");
}

// The reports of one big entry: on the capture's thread, between the entry's name and its
// result, rising to the file's size, at least one every kEntryProgressBytes.
void ExpectEntryReports(const ReportCapture& capture, long long size, bool packing)
{
    EXPECT_EQ(capture.foreign_reports.load(), 0);
    ASSERT_FALSE(capture.entry_bytes.empty());
    EXPECT_GE((long long)capture.entry_bytes.size(), size / (long long)kEntryProgressBytes);
    long long before = 0;
    for (const ReportCapture::EntryBytes& report : capture.entry_bytes) {
        EXPECT_EQ(report.total, size);
        EXPECT_GT(report.done, before);
        EXPECT_LE(report.done, size);
        before = report.done;
        if (packing) {
            ASSERT_GT(report.after_pieces, 0u);
            EXPECT_EQ(capture.pieces[report.after_pieces - 1], "  .....  ");
        }
    }
    EXPECT_EQ(capture.entry_bytes.back().done, size);
}

struct BigEntryCase {
    const char* what;
    const char* name;
    int threads;
    long long whole_file_bytes;  // 1 MiB: the file is streamed in pieces
};

TEST(EntryProgress, BigEntriesReportTheirBytesOnTheOperationThreadAndLeaveTheLogAlone)
{
    const size_t size = 12 * kMiB;
    const BigEntryCase cases[] = {
        {"compressed, streamed on workers", "big.txt", 2, 1 << 20},
        {"compressed, streamed on the calling thread", "big.txt", 1, 1 << 20},
        {"stored, copied", "big.ogg", 2, 0},
        {"stored, copied, one thread", "big.ogg", 1, 0},
    };
    std::string content = GameTextLike(size);
    for (const BigEntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteBytes(dir.Sub(std::string("src/data/") + c.name), content);
        WriteBytes(dir.Sub("src/data/small.txt"), "small");
        std::string archive = dir.Sub("game.pak");

        std::string plain_log;
        {
            LogOnly plain;
            ASSERT_EQ(PackWith(dir.Sub("src"), archive, c.threads, c.whole_file_bytes), 1);
            plain_log = plain.log;
        }
        std::string plain_archive = ReadBytes(archive);
        {
            ReportCapture capture;
            ASSERT_EQ(PackWith(dir.Sub("src"), archive, c.threads, c.whole_file_bytes), 1);
            EXPECT_EQ(capture.log, plain_log);
            ExpectEntryReports(capture, (long long)size, true);
        }
        EXPECT_EQ(ReadBytes(archive), plain_archive);

        // Unpacking: a worker extracts the entry and the caller reports what it wrote when
        // it wakes, so with workers there may be no report at all; on the calling thread
        // every few MiB.
        MakeFolders(dir.Sub("out"));
        CurrentDirGuard cd(dir.Sub("out"));
        ReportCapture capture;
        ASSERT_EQ(UnpackWithThreads(c.threads, archive.c_str()), 1);
        EXPECT_EQ(capture.foreign_reports.load(), 0);
        if (c.threads == 1)
            ExpectEntryReports(capture, (long long)size, false);
        for (const ReportCapture::EntryBytes& report : capture.entry_bytes)
            EXPECT_LE(report.done, report.total);
        EXPECT_EQ(ReadBytes(dir.Sub(std::string("out/data/") + c.name)), content);
    }
}

// A result that takes long: the caller, sleeping for it, reports that it is alive; the
// worker's own reports never reach the sink.
TEST(EntryProgress, TheCallerReportsAliveWhileItWaitsForAWorker)
{
    ReportCapture capture;
    OrderedJob job = {};
    job.count = 2;
    job.threads = 2;
    job.produce = [](OrderedWork*, int32_t index, void*) {
        ReportAlive(ProcessSink());
        ProgressEntryBytes(ProcessSink(), 1, 2);
        if (index == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(6 * kReportAliveMilliseconds));
    };
    job.consume = [](OrderedWork*, int32_t, void*) { return 1; };
    job.sink = ProcessSink();
    ASSERT_EQ(RunOrderedJob(&job), 1);
    EXPECT_GE(capture.alive, 1);
    EXPECT_EQ(capture.foreign_reports.load(), 0);
    EXPECT_TRUE(capture.entry_bytes.empty());
}

}  // namespace
