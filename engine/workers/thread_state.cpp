// Per-thread state behind a pthread key, made on first use.
#include "engine/workers/thread_state.h"

#include <mutex>

// Taken only while made still reads 0; after that the acquire load alone shows a finished key.
static std::mutex key_mutex;

static int KeyMade(ThreadStateKey* state_key)
{
    int made = state_key->made.load(std::memory_order_acquire);
    if (made != 0)
        return made > 0;
    std::lock_guard<std::mutex> hold(key_mutex);
    made = state_key->made.load(std::memory_order_relaxed);
    if (made == 0) {
        // A failure is stored as -1, so later calls return null without trying again.
        made = pthread_key_create(&state_key->key, state_key->end) == 0 ? 1 : -1;
        state_key->made.store(made, std::memory_order_release);
    }
    return made > 0;
}

void* ThreadState(ThreadStateKey* state_key)
{
    if (!KeyMade(state_key))
        return nullptr;
    void* state = pthread_getspecific(state_key->key);
    if (state)
        return state;
    state = state_key->make();
    // Unless the key holds the state, nothing would end it at thread exit, so it is ended here.
    if (state && pthread_setspecific(state_key->key, state) != 0) {
        state_key->end(state);
        state = nullptr;
    }
    return state;
}
