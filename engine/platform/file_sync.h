// Making a replaced file last through a power cut: its data on the disk before the move
// that puts it in place, the move on the disk after it, and the write-back started early
// so that the last flush is short. posix/file_sync_posix.cpp and win32/file_sync_win32.cpp
// make the host's calls.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Counts bytes just written to file by this thread; every few MiB it asks the host to
// start writing the file's dirty pages to the disk without waiting (Linux:
// sync_file_range), so that SyncFileData finds little left. Nothing on other hosts.
void NoteBytesWritten(FILE* file, size_t length);

// Puts the file's data, and its size, on the disk (fdatasync; FlushFileBuffers on
// Windows). 1 on success, else 0 with the host's error set (a write the disk refused).
int SyncFileData(FILE* file);

// Puts the folder's entries on the disk, a move into it included (fsync of the folder on
// POSIX). Nothing on Windows, whose replacing move is written through. A folder the file
// system cannot sync is left to its own time.
void SyncFolder(const char* folder);
// Syncs the folder that holds path.
void SyncFolderOf(const char* path);

// Syncs the folders of every path once each (a batch of files moved into place).
void SyncFoldersOf(const std::vector<std::string>& paths);

// With skipped set, SyncFileData, SyncFolder and the early write-back do nothing: pak's
// --no-sync for scratch archives, and the benchmark's switch (PAK_BENCH_NO_SYNC=1, read
// by the console tool) that measures what the flush costs. The window never sets it.
void SetFileSyncSkipped(int skipped);
int FileSyncSkipped();
