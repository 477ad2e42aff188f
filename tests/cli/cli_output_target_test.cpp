// The archive a pack writes needs a file of its own: standard output, the file it goes to,
// and '-' are refused before anything is read, and say why.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

const char kWhy[] = "the header is rewritten at the end, so an archive cannot go to a pipe";

TEST(OutputTargetTest, DashIsRefusedAndDotSlashDashIsAFile)
{
    TempDir dir;
    WriteSampleFolder(dir.Sub("Data"));
    PakRun dash = RunPak({"pack", "Data", "-"}, dir.path);
    EXPECT_EQ(dash.exit_code, 1);
    EXPECT_EQ(dash.out, "");
    EXPECT_EQ(dash.err, HostLines(std::string("pak: cannot create archive '-': pak writes an archive to a file, not "
                                              "to standard output (") +
                                  kWhy + "); write './-' for a file named '-'\n"));
    EXPECT_FALSE(FileExists(dir.Sub("-")));
    PakRun file = RunPak({"pack", "-q", "Data", "./-"}, dir.path);
    EXPECT_EQ(file.exit_code, 0) << file.err;
    EXPECT_EQ(ArchiveNames(ReadBytes(dir.Sub("-"))).size(), SampleArchiveNames().size());
}

#ifndef _WIN32
// Runs pak in cwd with standard output appended to the file out_name there (as `>> log`
// does) and standard error into err_name; returns the exit code.
int RunPakWithOutputInFile(const std::vector<std::string>& args, const std::string& cwd, const std::string& out_name,
                           const std::string& err_name)
{
    std::vector<std::string> strings = PakCommandWords(args);
    std::vector<char*> argv = ArgvOf(strings);
    pid_t child = fork();
    if (child == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        int out = open(out_name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int err = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// `pak pack Data /dev/stdout > log` and `pak pack Data log >> log` would put the archive
// where the log goes, and lose both.
TEST(OutputTargetTest, StandardOutputAndTheFileItGoesToAreRefused)
{
    TempDir dir;
    WriteSampleFolder(dir.Sub("Data"));
    WriteBytes(dir.Sub("log"), "earlier lines\n");
    for (const char* target : {"/dev/stdout", "log", "./log"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(RunPakWithOutputInFile({"pack", "Data", target}, dir.path, "log", "err"), 1);
        EXPECT_EQ(ReadBytes(dir.Sub("log")), "earlier lines\n");
        EXPECT_EQ(ReadBytes(dir.Sub("err")), std::string("pak: cannot create archive '") + target +
                                                 "': it is standard output (or the file it goes to), which carries "
                                                 "the log; an archive needs a file of its own (" + kWhy + ")\n");
    }
    // Standard output a pipe: /dev/stdout is refused the same way.
    PakRun piped = RunPak({"pack", "Data", "/dev/stdout"}, dir.path);
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.out, "");
    EXPECT_TRUE(Contains(piped.err, "'/dev/stdout': it is standard output")) << piped.err;
    // Another file beside the log is fine.
    EXPECT_EQ(RunPakWithOutputInFile({"pack", "Data", "game.pak"}, dir.path, "log", "err"), 0);
    EXPECT_TRUE(Contains(ReadBytes(dir.Sub("log")), "Pack successful!"));
}
#endif

}  // namespace
