// Fault injection for tests: makes the Nth file-system call of a kind fail (see
// engine/platform/file_faults.h). Every test program links file_faults_inject.cpp as an object of
// its own, ahead of the engine library, so its FileFaultHit replaces the one that never fails.
#pragma once
#include "engine/platform/file_faults.h"

// From now on, calls of kind op are counted from 1; the nth and the (times - 1) calls after
// it fail (times 0: every call from the nth on, as on a disk that stays full). Arming a
// kind again replaces its earlier fault. Safe while worker threads make calls.
void ArmFileFault(FileOp op, int nth, int times = 1);
// Disarms every kind and sets every count back to 0.
void ClearFileFaults();
// Calls of kind op seen since it was armed or cleared, and how many of them failed.
int FileCallsSeen(FileOp op);
int FileFaultsFired(FileOp op);

// Calls hook (null: none) at every file-system call of the seam, on the calling thread,
// before the call is counted: a test can hold a worker at a known point of an operation.
void SetFileCallHook(void (*hook)(FileOp op));

// Clears every fault when the scope ends, so no fault outlives its test.
struct FileFaultScope {
    FileFaultScope() { ClearFileFaults(); }
    ~FileFaultScope() { ClearFileFaults(); }
    FileFaultScope(const FileFaultScope&) = delete;
    FileFaultScope& operator=(const FileFaultScope&) = delete;
};
