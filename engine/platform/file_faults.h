// The seam through which tests make file-system calls fail. The engine library does not
// define FileFaultHit: each program links one definition, named in its build rules. The
// shipped programs link file_faults_none.cpp (the pakfaultsnone objects), which never
// fails anything; the test suites link tests/support/file_faults_inject.cpp.
#pragma once

enum FileOp {
    kFileOpOpen,
    kFileOpRead,
    kFileOpWrite,
    kFileOpFlush,
    kFileOpClose,
    kFileOpRename,
    kFileOpMkdir,
    // Putting a file's data on the disk before its move (fdatasync, FlushFileBuffers).
    kFileOpSync,
    // Syncing a folder after a move into it: counted, never failed (POSIX only).
    kFileOpSyncFolder,
    // Not a call to the file system: the buffers of one entry's data on unpack, which a
    // hit makes throw std::bad_alloc as an allocation that finds no memory would.
    kFileOpEntryMemory,
    kFileOpCount
};

// Asked before each call of that kind; 1 makes the call fail as the host would, with the
// host's error set to the fault's reason.
int FileFaultHit(FileOp op);
