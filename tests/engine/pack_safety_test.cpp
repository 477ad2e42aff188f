// What a pack must never do: destroy the archive it replaces, pack that archive into its
// successor, pass a name it cannot store faithfully, loop through linked folders, or
// call a pack with an unreadable part successful.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/packing/packer.h"
#include "engine/unpacking/unpacker.h"
#include "engine/format/pak_format.h"
#include "engine/platform/temp_files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Packed {
    int result;
    std::string log;
    std::vector<std::string> warnings;
};

// Packs `folder` (in cwd) into output with the given thread count.
Packed PackIn(const std::string& cwd, const char* folder, const std::string& output, int threads = 1,
              const char* list = "")
{
    ReportCapture capture;
    CurrentDirGuard cd(cwd);
    int result = PackWithThreads(threads, folder, output.c_str(), list);
    return Packed{result, capture.log, capture.warnings};
}

std::vector<std::string> NamesIn(const std::string& archive_bytes)
{
    ArchiveView view = ReadArchive(archive_bytes);
    EXPECT_TRUE(view.ok);
    std::vector<std::string> names;
    for (const CraftRecord& r : view.records)
        names.push_back(r.name);
    return names;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

TEST(PackOutput, ArchiveInsideTheFolderIsNeverPackedIntoItsSuccessor)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    WriteBytes(dir.Sub("data/game.dat"), "an earlier archive, or anything at the output's path");
    std::string output = dir.Sub("data/game.dat");
    Packed one = PackIn(dir.path, "data", output, 1);
    ASSERT_EQ(one.result, 1) << one.log;
    std::string first = ReadBytes(output);
    EXPECT_EQ(NamesIn(first), std::vector<std::string>{"data\\a.txt"});
    // Packing again finds the archive it is about to replace: still left out, and the
    // result does not depend on the thread count.
    Packed two = PackIn(dir.path, "data", output, 2);
    ASSERT_EQ(two.result, 1) << two.log;
    EXPECT_EQ(ReadBytes(output), first);
    EXPECT_EQ(ListTree(dir.Sub("data")), (std::vector<std::string>{"a.txt", "game.dat"}));
}

TEST(PackOutput, LeftOverTemporaryFilesAreNotPacked)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    WriteBytes(dir.Sub("data/game.dat.0badf00d.partial.pak"), "left by a killed run");
    Packed packed = PackIn(dir.path, "data", dir.Sub("data/game.dat"));
    ASSERT_EQ(packed.result, 1) << packed.log;
    EXPECT_EQ(NamesIn(ReadBytes(dir.Sub("data/game.dat"))), std::vector<std::string>{"data\\a.txt"});
}

TEST(PackOutput, FolderAtTheOutputPathIsRefusedUntouched)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    WriteBytes(dir.Sub("out.pak/keep.txt"), "kept");
    Packed packed = PackIn(dir.path, "data", dir.Sub("out.pak"));
    EXPECT_EQ(packed.result, 0);
    EXPECT_EQ(packed.log, "Extentions: \r\nERROR: can't create output file.\r\n");
    EXPECT_EQ(Joined(packed.warnings), "cannot create archive '" + dir.Sub("out.pak") + "': it is a folder\n");
    EXPECT_EQ(ReadBytes(dir.Sub("out.pak/keep.txt")), "kept");
}

#ifndef _WIN32

TEST(PackOutput, FifoAtTheOutputPathIsRefusedWithoutBlocking)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    ASSERT_EQ(mkfifo(dir.Sub("out.pak").c_str(), 0600), 0);
    Packed packed = PackIn(dir.path, "data", dir.Sub("out.pak"));
    EXPECT_EQ(packed.result, 0);
    EXPECT_EQ(packed.log, "Extentions: \r\nERROR: can't create output file.\r\n");
    EXPECT_EQ(Joined(packed.warnings),
              "cannot create archive '" + dir.Sub("out.pak") + "': it is not a regular file\n");
    EXPECT_TRUE(fs::is_fifo(dir.Sub("out.pak")));
}

TEST(PackSources, FifoSwappedInAfterTheScanFailsItsEntryWithoutBlocking)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    WriteBytes(dir.Sub("data/b.ogg"), "stored, read whole on a worker");
    WriteBytes(dir.Sub("data/c.txt"), "compressed on a worker");
    ReportCapture capture;
    capture.on_progress_begin = [&](unsigned) {
        for (const char* name : {"data/b.ogg", "data/c.txt"}) {
            fs::remove(dir.Sub(name));
            mkfifo(dir.Sub(name).c_str(), 0600);
        }
    };
    int result;
    {
        CurrentDirGuard cd(dir.path);
        result = PackFolder("data", "out.pak", "ogg", nullptr);
    }
    EXPECT_EQ(result, 0);
    EXPECT_NE(capture.log.find("data\\b.ogg  .....  FAILED\r\n"), std::string::npos) << capture.log;
    EXPECT_NE(capture.log.find("data\\c.txt  .....  FAILED\r\n"), std::string::npos) << capture.log;
    EXPECT_TRUE(EndsWith(capture.log, "\r\n2 errors found!\r\n")) << capture.log;
    EXPECT_EQ(Joined(capture.warnings), "cannot pack 'data/b.ogg': it is no longer a regular file\n"
                                        "cannot pack 'data/c.txt': it is no longer a regular file\n");
}

// Names a POSIX file system allows but an archive cannot hold: each fails its own entry,
// the rest are packed and logged, and the pack fails.
TEST(PackSources, NamesTheArchiveCannotHoldFailTheirEntries)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    WriteBytes(dir.Sub("data/..\\..\\evil.txt"), "would climb out on unpack");
    WriteBytes(dir.Sub("data/sub\\dir/x.txt"), "a folder with a backslash");
    WriteBytes(dir.Sub("data/bell\a.txt"), "a control byte");
    WriteBytes(dir.Sub("data/Readme.txt"), "first spelling");
    WriteBytes(dir.Sub("data/README.TXT"), "second spelling");
    WriteBytes(dir.Sub("data/z.txt"), "zulu");
    Packed packed = PackIn(dir.path, "data", "out.pak", 2);
    EXPECT_EQ(packed.result, 0);
    for (const char* line : {"data\\..\\..\\evil.txt  .....  FAILED\r\n", "data\\sub\\dir\\  .....  FAILED\r\n",
                             "data\\bell\a.txt  .....  FAILED\r\n", "data\\readme.txt  .....  FAILED\r\n"})
        EXPECT_NE(packed.log.find(line), std::string::npos) << line << packed.log;
    for (const char* name : {"data\\a.txt  .....  ok", "data\\z.txt  .....  ok"})
        EXPECT_NE(packed.log.find(name), std::string::npos) << name;
    EXPECT_TRUE(EndsWith(packed.log, "\r\n4 errors found!\r\n")) << packed.log;
    std::string warnings = Joined(packed.warnings);
    EXPECT_NE(warnings.find("cannot pack 'data/..\\..\\evil.txt': its name holds a backslash"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("cannot pack 'data/bell\a.txt': its name holds a control character"), std::string::npos)
        << warnings;
    // Both host paths of the clash are named.
    EXPECT_NE(warnings.find("cannot pack 'data/Readme.txt': its archive name 'data\\readme.txt' is taken by "
                            "'data/README.TXT'"),
              std::string::npos)
        << warnings;
    EXPECT_FALSE(FileExists(dir.Sub("out.pak")));
}

TEST(PackSources, LinkedFolderLeadingBackUpIsSkippedWithAWarning)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    WriteBytes(dir.Sub("data/sub/b.txt"), "bravo");
    fs::create_directory_symlink(dir.Sub("data"), dir.Sub("data/sub/loop"));
    WriteBytes(dir.Sub("shared/c.txt"), "charlie");
    fs::create_directory_symlink(dir.Sub("shared"), dir.Sub("data/one"));
    fs::create_directory_symlink(dir.Sub("shared"), dir.Sub("data/two"));
    Packed packed = PackIn(dir.path, "data", "out.pak");
    ASSERT_EQ(packed.result, 1) << packed.log;
    // A folder reached twice, but not through itself, is packed twice, and the second
    // link is named.
    EXPECT_EQ(NamesIn(ReadBytes(dir.Sub("out.pak"))),
              (std::vector<std::string>{"data\\a.txt", "data\\one\\c.txt", "data\\sub\\b.txt", "data\\two\\c.txt"}));
    EXPECT_EQ(Joined(packed.warnings),
              "skipped linked folder 'data/sub/loop': it leads back to 'data'\n"
              "linked folder 'data/two': it leads to 'data/one', packed already: packing it again under this name\n");
}

// A folder whose path is longer than the host takes cannot be listed: the pack fails and
// says which folder, instead of leaving its files out in silence.
TEST(PackSources, FolderTooDeepToListFailsThePack)
{
    TempDir dir;
    WriteBytes(dir.Sub("data/a.txt"), "alpha");
    std::string component(200, 'd');
    std::string relative = "data";
    {
        CurrentDirGuard cd(dir.Sub("data"));
        for (int depth = 0; depth < 24; depth++) {
            ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
            ASSERT_EQ(chdir(component.c_str()), 0);
            relative += "\\" + component;
        }
        int fd = open("deep.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    Packed packed = PackIn(dir.path, "data", "out.pak");
    EXPECT_EQ(packed.result, 0);
    EXPECT_NE(packed.log.find("data\\a.txt  .....  ok"), std::string::npos) << packed.log;
    EXPECT_NE(packed.log.find("  .....  FAILED\r\n"), std::string::npos) << packed.log;
    EXPECT_TRUE(EndsWith(packed.log, "\r\n1 errors found!\r\n")) << packed.log;
    ASSERT_EQ(packed.warnings.size(), 1u);
    EXPECT_EQ(packed.warnings[0].rfind("cannot list folder 'data/" + component, 0), 0u) << packed.warnings[0];
    EXPECT_NE(packed.warnings[0].find("File name too long"), std::string::npos) << packed.warnings[0];
    // Remove the deep tree from the inside, where its paths are short.
    CurrentDirGuard cd(dir.Sub("data"));
    fs::remove_all(component);
}

// A child process packs over an existing archive and is killed at a random moment: the
// output is always the earlier archive or the complete new one.
TEST(PackInterrupted, KilledAtRandomMomentsTheOutputIsOldOrNewNeverBroken)
{
    TempDir dir;
    std::mt19937 rng(5);
    for (int i = 0; i < 40; i++) {
        std::string text;
        for (int k = 0; k < 60000; k++)
            text += (char)('a' + rng() % 6);
        WriteBytes(dir.Sub("data/f" + std::to_string(i) + ".txt"), text);
    }
    std::string output = dir.Sub("out/game.pak");
    MakeFolders(dir.Sub("out"));
    WriteBytes(output, "the earlier archive");
    std::string earlier = ReadBytes(output);
    ASSERT_EQ(PackIn(dir.path, "data", dir.Sub("reference.pak"), 2).result, 1);
    std::string complete = ReadBytes(dir.Sub("reference.pak"));

    int kept = 0, replaced = 0;
    for (int run = 0; run < 12; run++) {
        fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ReportSink none = {};
            SetReportSink(&none);
            InstallInterruptCleanup();
            if (chdir(dir.path.c_str()) != 0)
                _exit(3);
            _exit(PackWithThreads(2, "data", output.c_str(), "") ? 0 : 1);
        }
        usleep((useconds_t)(rng() % 60000));
        bool terminated = run % 3 == 0;
        kill(child, terminated ? SIGTERM : SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        std::string now = ReadBytes(output);
        if (now == earlier) {
            kept++;
        } else {
            EXPECT_EQ(now, complete) << "run " << run;
            replaced++;
            WriteBytes(output, earlier);
        }
        // Temporary files and the edit's lock file are recognisable, and a later pack of
        // this folder ignores them.
        for (const auto& item : fs::directory_iterator(dir.Sub("out"))) {
            std::string name = item.path().filename().string();
            if (name != "game.pak") {
                EXPECT_FALSE(terminated) << "SIGTERM removes the temporary file and the lock file: " << name;
                EXPECT_TRUE(EndsWith(name, ".partial.pak") || name == "game.pak.lock") << name;
                fs::remove(item.path());
            }
        }
    }
    EXPECT_EQ(kept + replaced, 12);
}

// Runs `operation` in a child process whose address space is limited to what it already
// uses plus extra_mib; returns its exit status and log.
struct LimitedRun {
    int status;
    std::string log;
};

LimitedRun RunWithLittleMemory(const std::string& cwd, long extra_mib, int (*operation)())
{
    fflush(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return LimitedRun{-1, "pipe failed"};
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        static std::string log;
        log.reserve(1 << 20);
        ReportSink sink = {};
        sink.log_append = [](void*, const char* text) {
            if (text && log.size() + strlen(text) < log.capacity())
                log += text;
        };
        SetReportSink(&sink);
        if (chdir(cwd.c_str()) != 0)
            _exit(3);
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        FILE* statm = fopen("/proc/self/statm", "r");
        long pages = 0;
        if (!statm || fscanf(statm, "%ld", &pages) != 1)
            _exit(4);
        fclose(statm);
        limit.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + ((rlim_t)extra_mib << 20);
        setrlimit(RLIMIT_AS, &limit);
        int result = operation();
        if (write(pipe_fds[1], log.data(), log.size()) < 0)
            _exit(5);
        _exit(result ? 0 : 1);
    }
    close(pipe_fds[1]);
    LimitedRun run = {0, ""};
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        run.log.append(buffer, (size_t)n);
    close(pipe_fds[0]);
    waitpid(child, &run.status, 0);
    return run;
}

// The run ended normally: success with its closing line, or failure with an error line.
void ExpectCleanEnd(const LimitedRun& run, const char* success_line)
{
    ASSERT_TRUE(WIFEXITED(run.status)) << "no abort allowed; signal " << WTERMSIG(run.status);
    if (WEXITSTATUS(run.status) == 0) {
        EXPECT_TRUE(EndsWith(run.log, success_line)) << run.log;
    } else {
        ASSERT_EQ(WEXITSTATUS(run.status), 1) << run.log;
        EXPECT_TRUE(run.log.find("ERROR: ") != std::string::npos || EndsWith(run.log, " errors found!\r\n"))
            << run.log;
        EXPECT_EQ(run.log.find(success_line), std::string::npos) << run.log;
    }
}

// Memory that runs out anywhere in a pack (scan, reading, threads, FAT) or an unpack
// (index, planning, workers) ends it with an error line and result 0, never with an
// abort. A child process gets less and less room beyond what it already uses.
TEST(OutOfMemory, PackAndUnpackEndWithAnErrorLineNotAnAbort)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#endif
    if (!AddressSpaceLimitHolds())
        GTEST_SKIP() << "the address-space limit does not hold here (an emulator ignores it)";
    TempDir dir;
    for (int i = 0; i < 300; i++)
        WriteBytes(dir.Sub("data/sub" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt"),
                   std::string(3000 + i, (char)('a' + i % 20)));
    {
        CurrentDirGuard cd(dir.path);
        ReportCapture quiet;
        ASSERT_EQ(PackFolder("data", "whole.pak", "", nullptr), 1);
    }
    MakeFolders(dir.Sub("out"));
    for (long extra_mib : {0L, 1L, 2L, 4L, 8L, 16L, 64L}) {
        SCOPED_TRACE("extra MiB: " + std::to_string(extra_mib));
        ExpectCleanEnd(
            RunWithLittleMemory(dir.path, extra_mib, [] { return PackWithThreads(2, "data", "out.pak", ""); }),
            "\r\nPack successful!\r\n");
        ExpectCleanEnd(
            RunWithLittleMemory(dir.Sub("out"), extra_mib, [] { return UnpackWithThreads(2, "../whole.pak"); }),
            "\r\nUnpack successful!\r\n");
        fs::remove(dir.Sub("out.pak"));
    }
}

#endif  // !_WIN32

}  // namespace
