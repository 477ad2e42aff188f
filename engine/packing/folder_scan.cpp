// The depth-first scan of the folder to pack into the entry table.
#include "engine/packing/folder_scan.h"

#include <cstdlib>
#include <new>

#include "engine/format/archive_name.h"
#include "engine/format/name_codepage.h"
#include "engine/format/no_compress.h"
#include "engine/packing/archive_lock.h"
#include "engine/platform/output_target.h"
#include "engine/format/pak_format.h"
#include "engine/reading/name_patterns.h"
#include "report/report.h"

// The archive spelling of one host name component. When it cannot be converted, the
// host bytes stand in for it and *name_ok drops to 0, which fails the entries below.
static std::string ArchiveComponent(const ScanContext* scan, const std::string& host_name,
                                    const std::string& host_path, int* name_ok)
{
    std::string archive_name;
    if (HostToArchiveName(host_name, &archive_name))
        return archive_name;
    if (*name_ok) {
        std::string message = "cannot convert the name of '" + host_path + "' to code page " + NameCodepage() +
                              NameCodepageAdvice(scan->codepage_advice);
        ReportWarning(scan->sink, message.c_str());
    }
    *name_ok = 0;
    return host_name;
}

// Why an item found under folder_path cannot be packed under its name, or null: one rule
// with the unpack's (a backslash inside the host's name would also become a separator).
static const char* ItemNameFault(const std::string& component, const std::string& archive_item)
{
    const char* fault = ArchiveComponentFault(component);
    return fault ? fault : ArchiveNameFault(archive_item.c_str());
}

// Appends an entry for the file or folder at host_path under its archive name.
static int AppendScanEntry(ScanContext* scan, const std::string& name, const std::string& host_path, uint32_t flags)
{
    int64_t record = (int64_t)name.size() + kFatRecordOverhead;
    if (scan->table->count >= scan->max_entries || scan->fat_bytes + record > scan->max_fat_bytes) {
        scan->stopped = scan->table->count >= scan->max_entries
                            ? "more than " + std::to_string(scan->max_entries) + " files"
                            : "more than " + std::to_string(scan->max_fat_bytes) + " bytes of names in its index";
        scan->stopped = "too many files for one PAK archive: " + scan->stopped + " (stopped at '" + host_path + "')";
        if (scan->reached_again)
            scan->stopped += "; folders reached through several links are packed once for each";
        return 0;
    }
    scan->fat_bytes += record;
    Entry entry = {};
    entry.flags = flags;
    entry.name = CopyString(name.c_str());
    entry.path = CopyString(host_path.c_str());
    if (!entry.name || !entry.path || !AppendEntryTo(scan->table, &entry, kScanGrowStep)) {
        free(entry.name);
        free(entry.path);
        return 0;
    }
    return 1;
}

// Appends an entry whose pack must fail, with the reason to show when it does.
static int AppendProblem(ScanContext* scan, const std::string& name, const std::string& host_path, const char* what,
                         const std::string& reason)
{
    if (!AppendScanEntry(scan, name, host_path, 1))
        return 0;
    scan->problems[scan->table->count - 1] = ScanProblem{what, reason};
    return 1;
}

// A lock file of an archive's edits (archive_lock.h), left out as archives are.
static int IsArchiveLockName(const std::string& name)
{
    static const char kTail[] = ".pak.lock";
    const size_t tail = sizeof kTail - 1;
    return name.size() > tail && EqualsIgnoreAsciiCase(name.c_str() + name.size() - tail, kTail);
}

// The archive being replaced, and its lock file (whatever the archive's name), are left
// out, found by their names (or as a link) first and then by identity.
static int IsSkippedOutput(const ScanContext* scan, const FolderItem& item, const std::string& host_item)
{
    if (!scan->skip_set && !scan->skip_lock_set)
        return 0;
    int may_be = item.is_link;
    for (size_t i = 0; !may_be && i < scan->skip_names.size(); i++)
        may_be = EqualsIgnoreAsciiCase(item.name.c_str(), scan->skip_names[i].c_str()) ||
                 EqualsIgnoreAsciiCase(item.name.c_str(), (scan->skip_names[i] + kLockFileSuffix).c_str());
    if (!may_be)
        return 0;
    FileIdentity identity;
    if (!IdentityOfPath(host_item.c_str(), &identity))
        return 0;
    return (scan->skip_set && SameIdentity(identity, scan->skip)) ||
           (scan->skip_lock_set && SameIdentity(identity, scan->skip_lock));
}

// Every pattern that takes the name counts it, so that one which never takes any can be told.
static int ExcludesName(ScanContext* scan, const std::string& archive_name)
{
    int excluded = 0;
    for (size_t i = 0; i < scan->excludes.size(); i++) {
        if (MatchExcludePattern(scan->excludes[i].c_str(), archive_name.c_str())) {
            scan->exclude_hits[i]++;
            excluded = 1;
        }
    }
    return excluded;
}

static int AddFileEntry(ScanContext* scan, const std::string& archive_path, const std::string& host_path, int name_ok,
                        const char* fault)
{
    std::string name = archive_path;
    LowerAscii(&name[0]);
    if (EqualsIgnoreAsciiCase(PathExtensionOf(name.c_str()), "pak") || IsArchiveLockName(name))
        return 1;
    if (ExcludesName(scan, name))
        return 1;
    if (fault)
        return AppendProblem(scan, name, host_path, "cannot pack", fault);
    auto taken = scan->file_names.find(name);
    if (taken != scan->file_names.end()) {
        const Entry* first = &scan->table->entries[taken->second];
        return AppendProblem(scan, name, host_path, "cannot pack",
                             "its archive name '" + name + "' is taken by '" + first->path + "'");
    }
    auto folder = scan->folder_names.find(name);
    if (folder != scan->folder_names.end())
        return AppendProblem(scan, name, host_path, "cannot pack",
                             "its archive name '" + name + "' is the folder '" + folder->second + "'");
    // A name the code page cannot hold fails its entry, which still takes the name: a later
    // file of the same archive name is told it is taken.
    int appended = name_ok ? AppendScanEntry(scan, name, host_path, CompressionFlagIn(scan->no_compress, name.c_str()))
                           : AppendProblem(scan, name, host_path, "cannot pack",
                                           std::string("its name cannot be written in code page ") + NameCodepage() +
                                               NameCodepageAdvice(scan->codepage_advice));
    if (!appended)
        return 0;
    scan->file_names[name] = scan->table->count - 1;
    return 1;
}

static int ScanFolderNamed(ScanContext* scan, const std::string& folder_path, const std::string& host_path,
                           int name_ok);

// Enters a sub-folder unless it leads back to a folder open higher up (a link cycle).
static int ScanSubFolder(ScanContext* scan, const std::string& archive_folder, const std::string& host_folder,
                       int name_ok, int is_link)
{
    FileIdentity identity = {0, 0};
    int known = IdentityOfPath(host_folder.c_str(), &identity);
    if (known && is_link) {
        for (size_t i = 0; i < scan->open_folders.size(); i++) {
            if (SameIdentity(scan->open_folders[i], identity)) {
                ReportProblem(scan->sink, "skipped linked folder", host_folder.c_str(),
                              ("it leads back to '" + scan->open_folder_paths[i] + "'").c_str());
                return 1;
            }
        }
    }
    // A folder reached again through another link (not a cycle) is packed again under
    // this name too, as the game may read it by either; its second reach is told. One
    // whose first scan found nothing is not walked again: that keeps links that branch
    // from costing 2^depth walks of empty folders.
    ScanContext::Reached* before = nullptr;
    if (known) {
        auto found = scan->reached.find(std::make_pair(identity.volume, identity.index));
        if (found != scan->reached.end())
            before = &found->second;
    }
    if (before && before->entries == 0)
        return 1;
    if (before)
        scan->reached_again = 1;
    if (before && !before->told) {
        before->told = 1;
        ReportProblem(scan->sink, "linked folder", host_folder.c_str(),
                      ("it leads to '" + before->host_path + "', packed already: packing it again under this name")
                          .c_str());
    }
    std::string name = archive_folder;
    auto file = scan->file_names.find(name);
    if (file != scan->file_names.end())
        return AppendProblem(scan, name + "\\", host_folder, "cannot pack",
                             "its archive name '" + name + "' is the file '" +
                                 scan->table->entries[file->second].path + "'");
    scan->folder_names.emplace(name, host_folder);
    scan->open_folders.push_back(identity);
    scan->open_folder_paths.push_back(host_folder);
    int32_t count_before = scan->table->count;
    int ok = ScanFolderNamed(scan, archive_folder + "\\", host_folder + kHostSeparator, name_ok);
    scan->open_folders.pop_back();
    scan->open_folder_paths.pop_back();
    if (ok && known && !before)
        scan->reached[std::make_pair(identity.volume, identity.index)] =
            ScanContext::Reached{host_folder, scan->table->count - count_before, 0};
    return ok;
}

static int ScanFolderNamed(ScanContext* scan, const std::string& folder_path, const std::string& host_path,
                           int name_ok)
{
    std::vector<FolderItem> items;
    if (!ListFolder(host_path, &items)) {
        std::string reason = LastSystemError();
        std::string host_folder = host_path.size() > 1 ? host_path.substr(0, host_path.size() - 1) : host_path;
        // A root that cannot be listed yields no files, and the pack says so; a sub-folder
        // fails as an entry of its own.
        if (scan->open_folders.size() == 1) {
            ReportProblem(scan->sink, "cannot list folder", host_folder.c_str(), reason.c_str());
            return 1;
        }
        return AppendProblem(scan, folder_path, host_folder, "cannot list folder", reason);
    }
    for (const FolderItem& item : items) {
        // A large tree takes a while to scan: a window waiting on it keeps answering.
        ReportAlive(scan->sink);
        if (item.is_system)
            continue;
        if (item.is_folder && (item.name == "." || item.name == ".."))
            continue;
        std::string host_item = host_path + item.name;
        int item_ok = name_ok;
        std::string component = ArchiveComponent(scan, item.name, host_item, &item_ok);
        std::string archive_item = folder_path + component;
        const char* fault = ItemNameFault(component, archive_item);
        if (item.is_folder) {
            LowerAscii(&archive_item[0]);
            // An excluded folder is never opened: whatever lies in it (an unreadable
            // folder, a cycle) cannot fail the pack. A pattern that takes a folder takes
            // every file in it, so nothing that would be packed is lost.
            if (ExcludesName(scan, archive_item))
                continue;
            if (fault) {
                if (!AppendProblem(scan, archive_item + "\\", host_item, "cannot pack", fault))
                    return 0;
            } else if (!ScanSubFolder(scan, archive_item, host_item, item_ok, item.is_link)) {
                return 0;
            }
        } else if (!IsSkippedOutput(scan, item, host_item) &&
                   !AddFileEntry(scan, archive_item, host_item, item_ok, fault)) {
            return 0;
        }
    }
    return 1;
}

// Why the root, a host path relative to the current folder (one component or more),
// cannot begin archive names, or null.
static const char* RootNameFault(const std::string& root_archive)
{
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < root_archive.size() && root_archive[end] != kHostSeparator && root_archive[end] != '/')
            end++;
        if (const char* fault = ArchiveComponentFault(root_archive.substr(start, end - start)))
            return fault;
        if (end == root_archive.size())
            return ArchiveNameFault(root_archive.c_str());
        start = end + 1;
    }
}

static int CollectInto(ScanContext* scan, const char* root_path)
{
    if (!ReserveEntries(scan->table, kScanGrowStep))
        return 0;
    scan->table->count = 0;
    scan->exclude_hits.assign(scan->excludes.size(), 0);
    // The root arrives as the folder's host name and a backslash.
    std::string root_host = root_path;
    if (!root_host.empty() && root_host.back() == '\\')
        root_host.pop_back();
    int name_ok = 1;
    std::string root_archive = ArchiveComponent(scan, root_host, root_host, &name_ok);
    LowerAscii(&root_archive[0]);
    // The folder's own name begins every name: one the archive cannot hold fails the pack
    // once, and nothing below it is listed.
    if (const char* fault = RootNameFault(root_archive))
        return AppendProblem(scan, root_archive + "\\", root_host, "cannot pack", fault);
    FileIdentity identity = {0, 0};
    IdentityOfPath(root_host.empty() ? "." : root_host.c_str(), &identity);
    scan->open_folders.push_back(identity);
    scan->open_folder_paths.push_back(root_host);
    int scanned = ScanFolderNamed(scan, root_archive + "\\", root_host + kHostSeparator, name_ok);
    // The names taken are needed only while the scan runs; a large tree's cost much.
    scan->file_names.clear();
    scan->folder_names.clear();
    return scanned;
}

void ScanForRun(ScanContext* scan, const EngineRun* run)
{
    scan->table = run->table;
    scan->no_compress = run->no_compress;
    scan->excludes = run->request.excludes;
    scan->codepage_advice = run->request.codepage_advice;
    scan->sink = run->request.sink;
}

int SkipOutputInScan(ScanContext* scan, const char* output_path, std::string* target)
{
    scan->skip_set = 0;
    if (!FollowOutputLinks(output_path, target, &scan->skip_names))
        return 0;
    scan->skip_set = KindOfPath(target->c_str()) == kPathFile && IdentityOfPath(target->c_str(), &scan->skip);
    std::string lock = LockFileOf(*target);
    scan->skip_lock_set = KindOfPath(lock.c_str()) == kPathFile && IdentityOfPath(lock.c_str(), &scan->skip_lock);
    return 1;
}

int CollectEntries(const char* root_path, ScanContext* scan)
{
    try {
        return CollectInto(scan, root_path);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
