// Per-thread state behind a pthread key, made on first use.
#include "engine/platform/thread_state.h"

#include <pthread.h>

#include <mutex>

// ThreadState has KeyMade create the pthread key on first use, then looks up the calling thread's
// value under it and calls make only when that value is null. One mutex serves the keys of every
// ThreadStateKey, and it is taken only while made still reads 0.
static_assert(sizeof(pthread_key_t) <= sizeof(uint64_t), "a pthread key fits the key's storage");

static std::mutex key_mutex;

static pthread_key_t KeyOf(const ThreadStateKey* state_key)
{
    return (pthread_key_t)state_key->key;
}

static int KeyMade(ThreadStateKey* state_key)
{
    int made = state_key->made.load(std::memory_order_acquire);
    if (made != 0)
        return made > 0;
    std::lock_guard<std::mutex> hold(key_mutex);
    made = state_key->made.load(std::memory_order_relaxed);
    if (made == 0) {
        pthread_key_t key;
        made = pthread_key_create(&key, state_key->end) == 0 ? 1 : -1;
        if (made > 0)
            state_key->key = (uint64_t)key;
        // Stored after key is written: a thread whose acquire load sees 1 also sees the key.
        state_key->made.store(made, std::memory_order_release);
    }
    return made > 0;
}

void* ThreadState(ThreadStateKey* state_key)
{
    if (!KeyMade(state_key))
        return nullptr;
    void* state = pthread_getspecific(KeyOf(state_key));
    if (state)
        return state;
    state = state_key->make();
    if (state && pthread_setspecific(KeyOf(state_key), state) != 0) {
        // The key never took this state, so no destructor would free it at thread exit.
        state_key->end(state);
        state = nullptr;
    }
    return state;
}
