// Temporary files that a run writes beside its outputs: their names, and their removal
// when the run fails or the process is interrupted.
#pragma once
#include <cstdio>
#include <string>

// The suffix every temporary file of ours ends with. It ends in ".pak", so a pack never
// takes a left-over temporary file (after a killed run) into an archive.
extern const char kTempFileSuffix[];

// Creates a new temporary file beside final_path ("<final_path>.<8 hex>.partial.pak"),
// registers it for removal on interruption and returns it open for writing; *temp_path
// receives its name. Null when no file could be created, with the system's reason.
FILE* CreateTempBeside(const std::string& final_path, std::string* temp_path, std::string* reason);

// Forgets a registered temporary file (after it was renamed or removed).
void ForgetTempFile(const std::string& temp_path);

// Removes every registered temporary file. Safe to call from a signal handler.
void RemoveTempFilesNow();

// Installs handlers for Ctrl-C, SIGTERM, SIGHUP (a console closed on Windows) that remove
// the registered temporary files and then end the process as the signal would have.
// The console tool calls it once at its start.
void InstallInterruptCleanup();

// A temporary file being written: closed and removed on every path unless Commit() moved
// it over its final name.
struct TempFileHolder {
    FILE* file = nullptr;
    std::string path;
    TempFileHolder() = default;
    TempFileHolder(const TempFileHolder&) = delete;
    TempFileHolder& operator=(const TempFileHolder&) = delete;
    ~TempFileHolder() { Discard(); }
    // Closes the file (checked); 1 when nothing was lost.
    int Close();
    // Closes the file if open, then moves it over final_path; 1 on success. On 0 the
    // temporary file is still there, and the destructor removes it.
    int Commit(const char* final_path);
    // Closes and removes the file.
    void Discard();
};
