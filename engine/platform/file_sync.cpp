// The host-independent part of flushing replaced files: the benchmark's switch, and a
// batch of folders synced once each.
#include "engine/platform/file_sync.h"

#include <atomic>
#include <set>

#include "engine/platform/file_system.h"

static std::atomic<int> g_sync_skipped{0};

void SetFileSyncSkipped(int skipped)
{
    g_sync_skipped.store(skipped ? 1 : 0);
}

int FileSyncSkipped()
{
    return g_sync_skipped.load();
}

static std::string FolderOf(const std::string& path)
{
    size_t cut = path.find_last_of(kHostSeparator == '/' ? "/" : "\\/");
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

void SyncFolderOf(const char* path)
{
    SyncFolder(FolderOf(path).c_str());
}

void SyncFoldersOf(const std::vector<std::string>& paths)
{
    std::set<std::string> folders;
    for (const std::string& path : paths)
        folders.insert(FolderOf(path));
    for (const std::string& folder : folders)
        SyncFolder(folder.c_str());
}
