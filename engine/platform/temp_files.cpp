// Temporary files beside outputs, and their removal on failure or interruption.
#include "engine/platform/temp_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "engine/platform/file_sync.h"
#include "engine/platform/file_system.h"

const char kTempFileSuffix[] = ".partial.pak";

// Registered names live in fixed slots that a signal handler can walk without locking or
// allocating. Names are heap copies made outside the handler; the handler never frees.
// Threads register and forget under a lock, so none compares a name that another frees;
// the handler only takes names out of their slots, which the lock does not need.
const int kTempSlots = 256;
static std::atomic<char*> g_temp_slots[kTempSlots];
static std::mutex g_temp_lock;

// Once the process is interrupted no temporary file is created any more, and the handler
// waits for the creations under way (counted here) to remove what they made: a worker
// that creates a file after the handler swept the slots leaves nothing behind.
static std::atomic<int> g_interrupted{0};
static std::atomic<int> g_creating{0};
static thread_local int t_creating = 0;
// How long the handler waits for creations under way; a thread stuck longer (on a lock
// the interrupted thread holds) has created nothing yet.
const std::chrono::milliseconds kCreationWait(1000);

// A creation of a temporary file, counted while it lasts.
struct CreationUnderWay {
    CreationUnderWay()
    {
        t_creating = 1;
        g_creating.fetch_add(1);
    }
    ~CreationUnderWay()
    {
        g_creating.fetch_sub(1);
        t_creating = 0;
    }
};

void RegisterTempFile(const std::string& path)
{
    std::lock_guard<std::mutex> hold(g_temp_lock);
    char* copy = (char*)malloc(path.size() + 1);
    if (!copy)
        return;
    memcpy(copy, path.c_str(), path.size() + 1);
    for (int i = 0; i < kTempSlots; i++) {
        char* expected = nullptr;
        if (g_temp_slots[i].compare_exchange_strong(expected, copy))
            return;
    }
    free(copy);  // every slot taken: this one is only removed on failure, not on a signal
}

void ForgetTempFile(const std::string& temp_path)
{
    std::lock_guard<std::mutex> hold(g_temp_lock);
    for (int i = 0; i < kTempSlots; i++) {
        char* name = g_temp_slots[i].load();
        if (name && temp_path == name && g_temp_slots[i].compare_exchange_strong(name, nullptr)) {
            free(name);
            return;
        }
    }
}

static void RemoveRegisteredFiles()
{
    for (int i = 0; i < kTempSlots; i++) {
        char* name = g_temp_slots[i].exchange(nullptr);
        if (name)
            RemoveFile(name);
    }
}

void RemoveTempFilesNow()
{
    g_interrupted.store(1);
    RemoveRegisteredFiles();
    // A creation this very thread was making when interrupted never goes on: not waited for.
    auto deadline = std::chrono::steady_clock::now() + kCreationWait;
    while (g_creating.load() - t_creating > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    RemoveRegisteredFiles();
}

static unsigned NextTempNumber()
{
    // Seeded once per process from the clock and an address (different in every process
    // where addresses are randomised); CreateNewFile, which never opens a name that is
    // taken, settles any clash that remains.
    static const unsigned seed = [] {
        unsigned long long now = (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count();
        unsigned mix = (unsigned)now ^ (unsigned)(now >> 32) ^ ((unsigned)time(nullptr) * 2654435761u);
        static int here;
        return mix ^ (unsigned)(uintptr_t)&here;
    }();
    static std::atomic<unsigned> counter{0};
    return (seed + counter.fetch_add(1) * 0x9E3779B9u) * 2246822519u;
}

// Bytes a temporary name adds to what it keeps of the final name: "." and 8 hex digits
// before the suffix.
const size_t kTempTagBytes = 9 + sizeof kTempFileSuffix - 1;

// How many bytes of a final name the temporary name keeps: all but the tag's length, so
// that the temporary name is never longer than the final one (a name of 255 bytes, a path
// at the host's limit) once the final name holds more than the tag. The cut never falls
// inside a UTF-8 character.
static size_t KeptNameBytes(const std::string& name)
{
    if (name.size() <= kTempTagBytes)
        return 0;
    size_t keep = name.size() - kTempTagBytes;
    while (keep > 0 && ((unsigned char)name[keep] & 0xC0) == 0x80)
        keep--;
    return keep;
}

std::string TempNameBeside(const std::string& final_path, unsigned number)
{
    size_t cut = final_path.find_last_of(kHostSeparator == '/' ? "/" : "\\/");
    size_t start = cut == std::string::npos ? 0 : cut + 1;
    std::string name = final_path.substr(start);
    size_t keep = KeptNameBytes(name);
    char tag[16];
    snprintf(tag, sizeof tag, "%s%08x", keep ? "." : "", number);
    return final_path.substr(0, start) + name.substr(0, keep) + tag + kTempFileSuffix;
}

FILE* CreateTempBeside(const std::string& final_path, std::string* temp_path, std::string* reason)
{
    CreationUnderWay counted;
    for (int attempt = 0; attempt < 100; attempt++) {
        if (g_interrupted.load()) {
            *reason = "the run was interrupted";
            return nullptr;
        }
        std::string candidate = TempNameBeside(final_path, NextTempNumber());
        // Register first, so an interruption between creation and registration cannot
        // leave the file behind.
        RegisterTempFile(candidate);
        FILE* file = CreateNewFile(candidate.c_str());
        if (file && g_interrupted.load()) {
            // The handler may have swept the slots before this file was there.
            fclose(file);
            RemoveFile(candidate.c_str());
            ForgetTempFile(candidate);
            *reason = "the run was interrupted";
            return nullptr;
        }
        if (file) {
            // Callers write whole entries or large pieces: one system call each.
            setvbuf(file, nullptr, _IONBF, 0);
            *temp_path = candidate;
            return file;
        }
        *reason = LastSystemError();
        ForgetTempFile(candidate);
        PathKind kind = KindOfPath(candidate.c_str());
        if (kind == kPathMissing || kind == kPathUnknown)
            return nullptr;  // not a name clash: the folder does not take new files
    }
    return nullptr;
}

int TempFileHolder::Close()
{
    FILE* open = file;
    file = nullptr;
    if (open && sync_data && !SyncFileData(open)) {
        int saved = errno;
        CloseFile(open);
        errno = saved;
        return 0;
    }
    return CloseFile(open);
}

int TempFileHolder::Commit(const char* final_path)
{
    if (file && !Close())
        return 0;
    if (!RenameReplacing(path.c_str(), final_path))
        return 0;
    ForgetTempFile(path);
    path.clear();
    if (sync_folder)
        SyncFolderOf(final_path);
    return 1;
}

void TempFileHolder::Discard()
{
    if (file) {
        fclose(file);
        file = nullptr;
    }
    if (!path.empty()) {
        RemoveFile(path.c_str());
        ForgetTempFile(path);
        path.clear();
    }
}
