// The depth-first scan of the folder to pack into the entry table.
#include "engine/folder_scan.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine_settings.h"
#include "engine/file_system.h"
#include "engine/name_codepage.h"
#include "engine/no_compress.h"
#include "engine/pak_format.h"
#include "report/report.h"

// The archive spelling of one host name component. When it cannot be converted, the
// host bytes stand in for it and *name_ok drops to 0, which fails the entries below.
static std::string ArchiveComponent(const std::string& host_name, const std::string& host_path, int* name_ok)
{
    std::string archive_name;
    if (HostToArchiveName(host_name, &archive_name))
        return archive_name;
    // Items below a folder whose name failed arrive with 0 already, so one bad folder gives one
    // warning, not one per file.
    if (*name_ok) {
        std::string message = "cannot convert the name of '" + host_path + "' to code page " + NameCodepage();
        ReportWarning(message.c_str());
    }
    *name_ok = 0;
    return host_name;
}

static int AddFileEntry(const std::string& archive_path, const std::string& host_path, int name_ok)
{
    std::string name = archive_path;
    LowerAscii(&name[0]);
    // The extension runs to the end of the whole path: "x.pak\readme" gives "pak\readme", so a
    // file in such a folder is kept.
    if (EqualsIgnoreAsciiCase(PathExtensionOf(name.c_str()), "pak"))
        return 1;
    // The callback sees the lower-cased archive name. A file left out returns 1, as 0 would stop
    // the whole scan.
    if (g_engine_settings.exclude_entry && g_engine_settings.exclude_entry(name.c_str(), g_engine_settings.exclude_context))
        return 1;
    Entry entry = {};
    entry.flags = CompressionFlagFor(name.c_str());
    entry.name = CopyString(name.c_str());
    entry.path = CopyString(host_path.c_str());
    entry.name_ok = name_ok;
    if (entry.name && entry.path && AppendEntry(&entry, kScanGrowStep))
        return 1;
    // The table did not take the entry, so both strings are still owned here; free accepts the
    // null of a failed copy.
    free(entry.name);
    free(entry.path);
    return 0;
}

static int ScanFolderNamed(const std::string& folder_path, const std::string& host_path, int name_ok)
{
    std::vector<FolderItem> items;
    // A folder that cannot be listed is passed over; 0 is kept for lack of memory.
    if (!ListFolder(host_path, &items))
        return 1;
    for (const FolderItem& item : items) {
        if (item.is_system)
            continue;
        // Entering "." would scan the same folder without end, and ".." would climb out of the
        // tree.
        if (item.is_folder && (item.name == "." || item.name == ".."))
            continue;
        std::string host_item = host_path + item.name;
        // A copy for each item, so a name that fails marks itself and what lies below it, not its
        // siblings.
        int item_ok = name_ok;
        std::string archive_item = folder_path + ArchiveComponent(item.name, host_item, &item_ok);
        if (item.is_folder) {
            LowerAscii(&archive_item[0]);
            if (!ScanFolderNamed(archive_item + "\\", host_item + kHostSeparator, item_ok))
                return 0;
        } else if (!AddFileEntry(archive_item, host_item, item_ok)) {
            return 0;
        }
    }
    return 1;
}

int ScanFolder(const char* folder_path, const char* host_path)
{
    return ScanFolderNamed(folder_path, host_path, 1);
}

int CollectEntries(const char* root_path)
{
    if (!ReserveEntryTable(kScanGrowStep))
        return 0;
    g_entry_table.count = 0;
    // The root arrives as the folder's host name and a backslash.
    std::string root_host = root_path;
    // "Data\" becomes "Data" here, and the scan starts with "data\" as the archive form and "Data"
    // plus the separator as the host form.
    if (!root_host.empty() && root_host.back() == '\\')
        root_host.pop_back();
    int name_ok = 1;
    std::string root_archive = ArchiveComponent(root_host, root_host, &name_ok);
    LowerAscii(&root_archive[0]);
    return ScanFolderNamed(root_archive + "\\", root_host + kHostSeparator, name_ok);
}
