// State that each worker thread keeps for itself (a compressor, a zlib stream), made on first use and freed when the thread ends.
#pragma once
#include <atomic>
#include <cstdint>

// One kind of per-thread state. Its state is freed at thread exit by a thread key's
// destructor (a pthread key, on Windows through winpthreads), never by a thread_local
// object's: mingw-w64 runs those after the thread's emulated TLS is freed, so they would
// free or read a stale pointer.
struct ThreadStateKey {
    void* (*make)();           // a new state, or null when it cannot be had
    void (*end)(void* state);  // frees a state (at its thread's end)
    std::atomic<int> made;     // 0 not yet, 1 key made, -1 the key could not be made
    uint64_t key;              // the host's key, once made (thread_state.cpp)
};

// The calling thread's state of that kind, made on the thread's first call; null when it
// cannot be made. The thread keeps it until it ends.
void* ThreadState(ThreadStateKey* state_key);
