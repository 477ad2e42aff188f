// Signals that reach pak mid-run: those that end it leave no temporary file and the earlier
// archive whole, those ignored at its start (nohup) stay ignored, and a write past the file
// size limit fails as a write does.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const char kEarlier[] = "the earlier archive";
const char kInterruptedNote[] =
    "pak: packing folder 'data' into 'out/game.pak' was interrupted; archive 'out/game.pak' is kept as it was\n";

// A folder whose pack logs far more than a pipe holds, so that pak waits on its log until
// the test reads it, and so is mid-run whenever the test likes.
struct LongLogFolder {
    TempDir dir;
    LongLogFolder()
    {
        for (int i = 0; i < 800; i++)
            WriteBytes(dir.Sub("data/" + std::to_string(i) + std::string(100, 'n') + ".txt"), "file " + std::to_string(i));
        MakeFolders(dir.Sub("out"));
    }
    std::string Archive() const { return dir.Sub("out/game.pak"); }
    // The earlier archive, and no other file, in the output folder.
    void PutEarlierArchive() const
    {
        fs::remove_all(dir.Sub("out"));
        WriteBytes(Archive(), kEarlier);
    }
    std::vector<std::string> OutputFolder() const { return ListTree(dir.Sub("out")); }
};

// Starts a pack of the folder and reads its first lines: pak is then at work, with its
// handlers in place, and waits for the test to read on.
void StartPack(const LongLogFolder& folder, const PakStartOptions& options, PakPiped* child)
{
    folder.PutEarlierArchive();
    ASSERT_TRUE(StartPakPiped({"pack", "-j", "2", "data", "out/game.pak"}, folder.dir.path, options, child));
    std::string first = ReadPakOutput(child, 1);
    ASSERT_EQ(first.rfind("Extentions: ", 0), 0u) << first;
}

const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

TEST(SignalsMidPack, EndThePackWithoutTemporaryFilesAndLeaveTheEarlierArchive)
{
    LongLogFolder folder;
    for (int signal_number : kEndingSignals) {
        SCOPED_TRACE(strsignal(signal_number));
        PakPiped child;
        StartPack(folder, {}, &child);
        kill(child.pid, signal_number);
        std::string rest, err;
        int status = WaitForPak(&child, &rest, &err);
        ASSERT_TRUE(WIFSIGNALED(status)) << status << err;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(folder.OutputFolder(), std::vector<std::string>{"game.pak"});
        EXPECT_EQ(ReadBytes(folder.Archive()), kEarlier);
        EXPECT_EQ(err, kInterruptedNote);
    }
}

// With no earlier archive the note says none was written, and none is.
TEST(SignalsMidPack, InterruptedFirstPackSaysNoArchiveWasWritten)
{
    LongLogFolder folder;
    fs::remove_all(folder.dir.Sub("out"));
    MakeFolders(folder.dir.Sub("out"));
    PakPiped child;
    ASSERT_TRUE(StartPakPiped({"pack", "-j", "2", "data", "out/game.pak"}, folder.dir.path, {}, &child));
    ASSERT_EQ(ReadPakOutput(&child, 1).rfind("Extentions: ", 0), 0u);
    kill(child.pid, SIGINT);
    std::string rest, err;
    int status = WaitForPak(&child, &rest, &err);
    ASSERT_TRUE(WIFSIGNALED(status)) << status << err;
    EXPECT_EQ(err, "pak: packing folder 'data' into 'out/game.pak' was interrupted; no archive was written\n");
    EXPECT_EQ(folder.OutputFolder(), std::vector<std::string>{});
}

// A listing whose reader stops early ends as quietly as any program in a pipe.
TEST(SignalsMidList, ClosedPipeEndsAListingWithoutAWord)
{
    LongLogFolder folder;
    // Far more than a pipe holds, for cat too.
    WriteBytes(folder.dir.Sub("data/big.txt"), GameTextLike(1 << 20));
    ASSERT_EQ(RunPak({"pack", "-q", "data", "out/game.pak"}, folder.dir.path).exit_code, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list", "out/game.pak"}, std::vector<std::string>{"cat", "out/game.pak", "*"}}) {
        SCOPED_TRACE(args[0]);
        PakPiped child;
        ASSERT_TRUE(StartPakPiped(args, folder.dir.path, {}, &child));
        ASSERT_FALSE(ReadPakOutput(&child, 1).empty());
        ClosePakOutput(&child);
        std::string rest, err;
        int status = WaitForPak(&child, &rest, &err);
        ASSERT_TRUE(WIFSIGNALED(status)) << status << err;
        EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        EXPECT_EQ(err, "");
    }
}

// `pak pack data out.pak | head -1`: the log's pipe closes mid-run.
TEST(SignalsMidPack, ClosedLogPipeEndsThePackAsSigpipeWould)
{
    LongLogFolder folder;
    PakPiped child;
    StartPack(folder, {}, &child);
    ClosePakOutput(&child);
    std::string rest, err;
    int status = WaitForPak(&child, &rest, &err);
    ASSERT_TRUE(WIFSIGNALED(status)) << status << err;
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    EXPECT_EQ(folder.OutputFolder(), std::vector<std::string>{"game.pak"});
    EXPECT_EQ(ReadBytes(folder.Archive()), kEarlier);
    // The log is gone; standard error still says what became of the archive.
    EXPECT_EQ(err, kInterruptedNote);
}

// Under nohup (or any caller that ignores a signal) the signal stays ignored: the pack
// goes on to its end.
TEST(SignalsMidPack, SignalIgnoredAtTheStartStaysIgnored)
{
#ifdef PAK_EXE_RUNNER
    // qemu-user catches every signal itself and interrupts the program's write for one the
    // program ignores, which a kernel never does: this case says nothing about pak there.
    GTEST_SKIP() << "pak runs under an emulator";
#endif
    LongLogFolder folder;
    for (int signal_number : kEndingSignals) {
        SCOPED_TRACE(strsignal(signal_number));
        PakStartOptions options;
        options.ignored_signals = {signal_number};
        PakPiped child;
        StartPack(folder, options, &child);
        kill(child.pid, signal_number);
        std::string rest, err;
        int status = WaitForPak(&child, &rest, &err);
        ASSERT_TRUE(WIFEXITED(status)) << status << err;
        EXPECT_EQ(WEXITSTATUS(status), 0) << err;
        EXPECT_TRUE(EndsWith(rest, "\nPack successful!\n")) << rest.substr(rest.size() > 200 ? rest.size() - 200 : 0);
        EXPECT_EQ(folder.OutputFolder(), std::vector<std::string>{"game.pak"});
        EXPECT_EQ(ArchiveNames(ReadBytes(folder.Archive())).size(), 800u);
    }
}

// `ulimit -f`: a write past the limit fails with its reason, as a full disk would, instead
// of ending pak with a temporary file left behind.
TEST(FileSizeLimit, WritePastTheLimitFailsWithItsReason)
{
    TempDir dir;
    const std::string big = RandomBytes(300000, 5);
    WriteBytes(dir.Sub("data/a.txt"), "small");
    WriteBytes(dir.Sub("data/big.ogg"), big);
    struct Case {
        std::vector<std::string> args;
        std::string kept;  // a file that must stay as it was
        std::string content;
    };
    // The archive to unpack is packed without a limit first.
    ASSERT_EQ(RunPak({"pack", "data", "whole.pak"}, dir.path).exit_code, 0);
    WriteBytes(dir.Sub("out/data/big.ogg"), "an earlier file");
    WriteBytes(dir.Sub("game.pak"), kEarlier);
    const std::vector<Case> cases = {
        {{"pack", "data", "game.pak"}, "game.pak", kEarlier},
        {{"unpack", "whole.pak", "out"}, "out/data/big.ogg", "an earlier file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        PakStartOptions options;
        options.file_size_limit = 100000;
        PakPiped child;
        ASSERT_TRUE(StartPakPiped(c.args, dir.path, options, &child));
        std::string out, err;
        int status = WaitForPak(&child, &out, &err);
        ASSERT_TRUE(WIFEXITED(status)) << status << err;
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // A pack names the archive's write as what failed; an unpack the file it writes.
        EXPECT_TRUE(Contains(err, "big.ogg': File too large\n") ||
                    Contains(err, "big.ogg': cannot write the archive: File too large\n"))
            << err;
        EXPECT_EQ(ReadBytes(dir.Sub(c.kept)), c.content);
        for (const auto& item : fs::recursive_directory_iterator(dir.path))
            EXPECT_FALSE(EndsWith(item.path().string(), ".partial.pak")) << item.path();
    }
}


// Every temporary file left anywhere below root.
std::vector<std::string> TemporaryFilesBelow(const std::string& root)
{
    std::vector<std::string> left;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (EndsWith(item.path().string(), ".partial.pak"))
            left.push_back(item.path().string());
    return left;
}

// Workers of a many-threaded unpack create files while the handler removes what was
// registered: the signal, sent while the log flows and files are being created, must
// leave no temporary file, whatever the thread count.
TEST(SignalsMidUnpack, EndTheUnpackWithoutTemporaryFilesWithAnyThreadCount)
{
    TempDir dir;
    for (int i = 0; i < 20000; i++)
        WriteBytes(dir.Sub("data/" + std::to_string(i % 40) + "/" + std::to_string(i) + ".txt"), "x");
    ASSERT_EQ(RunPak({"pack", "data", "game.pak"}, dir.path).exit_code, 0);
    const int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
    const char* kThreads[] = {"1", "4", "16"};
    for (const char* threads : kThreads) {
        for (int round = 0; round < 6; round++) {
            int signal_number = kSignals[round % 3];
            SCOPED_TRACE(std::string("-j ") + threads + ", " + strsignal(signal_number) + ", round " +
                         std::to_string(round));
            fs::remove_all(dir.Sub("out"));
            PakPiped child;
            ASSERT_TRUE(StartPakPiped({"unpack", "-j", threads, "game.pak", "out"}, dir.path, {}, &child));
            // Mid-run, with the log flowing: a few thousand lines in, at a different place each round.
            ReadPakOutput(&child, 20000 + 30000 * (size_t)round);
            kill(child.pid, signal_number);
            std::string rest, err;
            int status = WaitForPak(&child, &rest, &err);
            ASSERT_TRUE(WIFSIGNALED(status)) << status << err;
            EXPECT_EQ(TemporaryFilesBelow(dir.Sub("out")), std::vector<std::string>{});
        }
    }
}

}  // namespace

#endif  // !_WIN32
