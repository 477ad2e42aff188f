// The scratch folder of one fuzzing process: on a memory file system where there is one,
// so that the targets that touch files stay fast.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Removes the scratch folders of fuzzing processes that no longer run (an interrupted run
// ends without its exit handlers).
inline void RemoveStaleScratchFolders(const std::filesystem::path& base)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.compare(0, 8, "pakfuzz-") != 0)
            continue;
        long pid = atol(name.c_str() + 8);
        if (pid > 0 && kill((pid_t)pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
    }
}

// Creates the folder on first use; it is emptied and removed when the process ends.
inline const std::string& FuzzScratchFolder()
{
    static std::string folder;
    if (folder.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
        RemoveStaleScratchFolders(base);
        folder = (base / ("pakfuzz-" + std::to_string(getpid()))).string();
        fs::remove_all(folder, ec);
        fs::create_directories(folder, ec);
        if (ec) {
            fprintf(stderr, "cannot create the scratch folder %s\n", folder.c_str());
            abort();
        }
        atexit([] {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        });
    }
    return folder;
}

// Reports a failed check the way libFuzzer records a crash: the input is saved as an artifact.
inline void FuzzCheck(const std::string& problem)
{
    if (problem.empty())
        return;
    fprintf(stderr, "\nCHECK FAILED: %s\n", problem.c_str());
    abort();
}
