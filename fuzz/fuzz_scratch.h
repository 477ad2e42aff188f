// The scratch folder of one fuzzing process: on a memory file system where there is one,
// so that the targets that touch files stay fast.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Creates the folder on first use; it is emptied and removed when the process ends.
inline const std::string& FuzzScratchFolder()
{
    static std::string folder;
    if (folder.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path base = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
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
