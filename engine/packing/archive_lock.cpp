// Taking the lock of an archive's edit: the output's links checked, the lock file beside
// the file they lead to, a bounded wait for another edit.
#include "engine/packing/archive_lock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/format/name_hash.h"
#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"
#include "engine/platform/output_target.h"
#include "engine/platform/temp_files.h"
#include "report/report.h"

const char kLockFileSuffix[] = ".lock";


// How often a waiting edit tries the lock again.
const int kLockRetryMilliseconds = 20;

// A wait longer than this is told, once.
const int kLockNoteMilliseconds = 1000;

static std::atomic<int> g_lock_wait_ms{10 * 60 * 1000};

void SetArchiveLockWait(int milliseconds)
{
    g_lock_wait_ms.store(milliseconds);
}

// The longest name a folder entry may have (NAME_MAX on Linux, and the bytes of a Windows
// name in its single-byte code page), and how much of a name too long for its lock file's
// ending the shortened lock name keeps.
const size_t kLongestFileName = 255;
const size_t kLockNameKeeps = 200;

std::string LockFileOf(const std::string& target)
{
    size_t base = target.size();
    while (base > 0 && !IsPathSeparator(target[base - 1]))
        base--;
    if (target.size() - base + strlen(kLockFileSuffix) <= kLongestFileName)
        return target + kLockFileSuffix;
    // A name too long to take the ending: the lock's name is its first bytes and a hash of
    // the whole, so every edit of that archive still meets at one lock file, and names that
    // share their first bytes still lock apart.
    char hash[24];
    snprintf(hash, sizeof hash, ".%016llx.pak", (unsigned long long)NameHash(target.substr(base)));
    return target.substr(0, base + kLockNameKeeps) + hash + kLockFileSuffix;
}

static int RefuseEdit(const char* what, const char* output_path, const std::string& reason, const ReportSink* sink)
{
    ReportProblem(sink, what, output_path, reason.c_str());
    LogAppend(sink, "ERROR: can't create output file.\r\n");
    return 0;
}

ArchiveLock::~ArchiveLock()
{
    if (file.handle == -1)
        return;
    ReleaseLockFile(path.c_str(), &file);
    ForgetTempFile(path);
}

// Takes the lock, waiting while another edit holds it. 1 when the edit may go on.
static int TakeLock(const char* output_path, const std::string& lock_path, ArchiveLock* lock, const ReportSink* sink)
{
    auto start = std::chrono::steady_clock::now();
    int told = 0;
    for (;;) {
        std::string reason;
        LockAttempt attempt = TryTakeLockFile(lock_path.c_str(), &lock->file, &reason);
        if (attempt == kLockTaken) {
            lock->path = lock_path;
            // Removed on an interruption as temporary files are (the lock goes with the
            // process); only a holder may remove it, so not before now.
            RegisterTempFile(lock_path);
            return 1;
        }
        if (attempt == kLockFailed) {
            // A folder that is missing or takes no new file fails the pack with its own
            // reason when the archive is created there; a lock file that is there but
            // cannot be used fails the edit now.
            FileIdentity there;
            if (!IdentityOfItem(lock_path.c_str(), &there))
                return 1;
            return RefuseEdit("cannot lock archive", output_path, "lock file '" + lock_path + "': " + reason, sink);
        }
        long long waited = (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start).count();
        if (waited >= g_lock_wait_ms.load())
            return RefuseEdit("cannot lock archive", output_path,
                              "another edit of it still holds its lock file '" + lock_path + "' after " +
                                  std::to_string(waited / 1000) + " s", sink);
        if (!told && waited >= kLockNoteMilliseconds) {
            std::string text = "waiting for another edit of archive '" + std::string(output_path) +
                               "' to end (it holds '" + lock_path + "')";
            ReportWarning(sink, text.c_str());
            told = 1;
        }
        ReportAlive(sink);
        std::this_thread::sleep_for(std::chrono::milliseconds(kLockRetryMilliseconds));
    }
}

int LockArchiveForEdit(const char* output_path, ArchiveLock* lock, const ReportSink* sink)
{
    std::string reason;
    if (!OutputLinksMayBeFollowed(output_path, &reason))
        return RefuseEdit("cannot create archive", output_path, reason, sink);
    std::string target;
    std::vector<std::string> names;
    if (!FollowOutputLinks(output_path, &target, &names))
        return RefuseEdit("cannot create archive", output_path, LastSystemError(), sink);
    // A folder, a FIFO or a device at the output is refused by the pack itself.
    PathKind kind = KindOfPath(target.c_str());
    if (kind != kPathMissing && kind != kPathFile)
        return 1;
    return TakeLock(output_path, LockFileOf(target), lock, sink);
}
