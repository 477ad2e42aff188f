// Temporary files that a run writes beside its outputs: their names, and their removal
// when the run fails or the process is interrupted.
#pragma once
#include <cstdio>
#include <string>

// The suffix every temporary file of ours ends with. It ends in ".pak", so a pack never
// takes a left-over temporary file (after a killed run) into an archive.
extern const char kTempFileSuffix[];

// The name of a temporary file beside final_path, in the same folder: the start of the
// final name, "." and the number in 8 hex digits, then kTempFileSuffix. It keeps all but
// the last 21 bytes of the final name (none of a name of 21 bytes or fewer: then it is
// "<8 hex>.partial.pak", 20 bytes), so it is never longer than a final name of 20 bytes
// or more, and fits wherever that name fits.
std::string TempNameBeside(const std::string& final_path, unsigned number);

// Creates a new temporary file beside final_path (named by TempNameBeside, with a number
// no other thread or process is likely to take; a taken name is never opened), registers
// it for removal on interruption and returns it open for writing; *temp_path receives its
// name. Null when no file could be created, with the system's reason.
FILE* CreateTempBeside(const std::string& final_path, std::string* temp_path, std::string* reason);

// Registers a file of ours for removal on interruption, as CreateTempBeside registers the
// files it creates.
void RegisterTempFile(const std::string& path);

// Forgets a registered temporary file (after it was renamed or removed).
void ForgetTempFile(const std::string& temp_path);

// Removes every registered temporary file. Safe to call from a signal handler.
void RemoveTempFilesNow();

// Installs handlers for the signals that end the process (on POSIX: SIGINT, SIGQUIT,
// SIGTERM, SIGHUP and SIGPIPE, the last when the log's pipe closes; on Windows: Ctrl-C and
// a closed console) that remove the registered temporary files and then end the process
// as the signal would have. A signal ignored at the start (nohup) stays ignored. On POSIX
// SIGXFSZ is ignored, so a write past the file size limit fails with its reason instead.
// The console tool calls it once at its start.
void InstallInterruptCleanup();

// A note, one or more whole lines, that those handlers write to standard error before the
// process ends, for a front end to say what the interruption left (the archive a pack
// would have replaced kept as it was); null or "" writes none. The text is copied (at
// most 1023 bytes are kept). Set it before the operation and clear it after; the handlers
// read it as it stands.
void SetInterruptNote(const char* text);

// A temporary file being written: closed and removed on every path unless Commit() moved
// it over its final name.
struct TempFileHolder {
    FILE* file = nullptr;
    std::string path;
    // A power cut at any moment leaves the old file at the final name or the new one, whole:
    // Close puts the data on the disk first (sync_data), and Commit the folder's entry after
    // the move (sync_folder). A caller turns them off for a file whose loss leaves no wrong
    // file (a new file an unpack creates), or whose folders it syncs in one batch.
    int sync_data = 1;
    int sync_folder = 1;
    TempFileHolder() = default;
    TempFileHolder(const TempFileHolder&) = delete;
    TempFileHolder& operator=(const TempFileHolder&) = delete;
    ~TempFileHolder() { Discard(); }
    // Closes the file (checked), its data on the disk first when sync_data is set; 1 when
    // nothing was lost.
    int Close();
    // Closes the file if open, then moves it over final_path and, when sync_folder is
    // set, syncs the folder; 1 on success. On 0 the temporary file is still there, and
    // the destructor removes it.
    int Commit(const char* final_path);
    // Closes and removes the file.
    void Discard();
};
