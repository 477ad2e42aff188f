// A small folder tree decoded from arbitrary bytes, packed (with two thread counts),
// verified and unpacked again; checks the archive, both logs and the files that come back.
// Shared by the round-trip fuzz target and the replay of fuzz regressions.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/reading/archive_check.h"
#include "engine/workers/engine_request.h"
#include "engine/packing/packer.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "fuzz/reference_index.h"
#include "fuzz/unpack_check.h"
#include "support/test_support.h"

struct TreeFile {
    std::string path;  // below the packed folder, '/' separated, as created on disk
    std::string content;
};

struct TreeCase {
    int threads = 1;
    int second_threads = 0;  // 0: no second pack
    std::string no_compress;
    std::string password;
    std::vector<TreeFile> files;
};

// The expected names are lowered and ordered here, not with the engine's own case helpers,
// so that a fault in those shows as a difference. Only A to Z change; every other byte stays.
inline std::string LowerAsciiText(std::string text)
{
    static const char upper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower[] = "abcdefghijklmnopqrstuvwxyz";
    for (char& c : text) {
        for (int k = 0; k < 26; k++) {
            if (c == upper[k])
                c = lower[k];
        }
    }
    return text;
}

inline unsigned char UpperAsciiByte(char c)
{
    static const char upper[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", lower[] = "abcdefghijklmnopqrstuvwxyz";
    for (int k = 0; k < 26; k++) {
        if (c == lower[k])
            return (unsigned char)upper[k];
    }
    return (unsigned char)c;
}

// Folder listings come sorted as NTFS sorts: ASCII letters folded to upper case, then bytes.
inline bool ListsBefore(const std::string& a, const std::string& b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        unsigned char x = UpperAsciiByte(a[i]), y = UpperAsciiByte(b[i]);
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// Names are drawn from a few letters (both cases, so that lower-casing matters), dots, an
// underscore and one 8-bit byte; components are never empty, "." or "..", and never end
// in a dot (Windows would drop it).
inline std::string DecodeTreePath(const uint8_t* data, size_t size, size_t* at)
{
    static const char kAlphabet[] = {'a', 'b', 'k', 'p', 'A', 'K', '.', '/', '_', '\xE9'};
    size_t length = *at < size ? data[(*at)++] % 10 + 1 : 1;
    std::string raw;
    for (size_t i = 0; i < length && *at < size; i++)
        raw += kAlphabet[data[(*at)++] % sizeof kAlphabet];
    std::string path, component;
    for (size_t i = 0; i <= raw.size(); i++) {
        if (i < raw.size() && raw[i] != '/') {
            component += raw[i];
            continue;
        }
        if (component.empty())
            continue;
        if (component.back() == '.')
            component += '_';
        path += (path.empty() ? "" : "/") + component;
        component.clear();
    }
    return path;
}

inline std::string DecodeTreeContent(const uint8_t* data, size_t size, size_t* at)
{
    uint8_t c = *at < size ? data[(*at)++] : 0;
    std::string content;
    if (c & 0x80) {
        // A long repeated pattern: compressible, and large enough to span stdio buffers.
        size_t length = (size_t)(c & 0x7F) * 97;
        std::string pattern;
        for (int i = 0; i < 3 && *at < size; i++)
            pattern += (char)data[(*at)++];
        if (pattern.empty())
            pattern = std::string(1, '\0');
        while (content.size() < length)
            content += pattern;
        content.resize(length);
    } else {
        for (size_t i = 0; i < (size_t)(c & 0x7F) && *at < size; i++)
            content += (char)data[(*at)++];
    }
    return content;
}

// Keeps the tree packable and its round trip unambiguous: no two files whose lower-cased
// paths are equal, and no file whose lower-cased path is a folder of another.
inline bool FitsTree(const std::vector<TreeFile>& files, const std::string& path)
{
    std::string lower = LowerAsciiText(path);
    for (const TreeFile& f : files) {
        std::string other = LowerAsciiText(f.path);
        if (other == lower || other.compare(0, lower.size() + 1, lower + "/") == 0 ||
            lower.compare(0, other.size() + 1, other + "/") == 0)
            return false;
    }
    return true;
}

inline TreeCase DecodeTreeCase(const uint8_t* data, size_t size)
{
    static const char* const kNoCompressTexts[] = {"wav ogg ym jpg png zip", "", "t b", "K  _"};
    TreeCase tree;
    size_t at = 0;
    uint8_t options = size ? data[at++] : 0;
    // A quarter of the trees go through the worker threads and are packed a second time on
    // the calling thread alone: both archives must be the same. Threads cost a fuzz run
    // several times what the rest does, hence not every tree.
    tree.threads = (options & 3) == 3 ? 2 : 1;
    tree.second_threads = tree.threads == 2 ? 1 : 0;
    tree.password = (options & 4) ? "pw\xE9" : "";
    tree.no_compress = kNoCompressTexts[(options >> 3) & 3];
    while (at < size && tree.files.size() < 6) {
        std::string path = DecodeTreePath(data, size, &at);
        std::string content = DecodeTreeContent(data, size, &at);
        if (!path.empty() && FitsTree(tree.files, path))
            tree.files.push_back({path, content});
    }
    return tree;
}

inline bool IsPakName(const std::string& path)
{
    size_t dot = path.rfind('.');
    return dot != std::string::npos && LowerAsciiText(path.substr(dot + 1)) == "pak";
}

// The files of the tree in the order a pack meets them: depth first, each folder's items
// in listing order. Each result is the file's index in tree.files.
inline void ScanOrder(const TreeCase& tree, const std::string& folder, std::vector<size_t>* order)
{
    std::map<std::string, int, std::function<bool(const std::string&, const std::string&)>> items(ListsBefore);
    for (size_t i = 0; i < tree.files.size(); i++) {
        const std::string& p = tree.files[i].path;
        if (p.compare(0, folder.size(), folder) != 0)
            continue;
        std::string rest = p.substr(folder.size());
        size_t slash = rest.find('/');
        if (slash == std::string::npos)
            items[rest] = (int)i;
        else
            items[rest.substr(0, slash)] = -1;
    }
    for (const auto& [name, index] : items) {
        if (index < 0)
            ScanOrder(tree, folder + name + "/", order);
        else if (!IsPakName(tree.files[(size_t)index].path))
            order->push_back((size_t)index);
    }
}

inline bool ListsExtension(const std::string& no_compress, const std::string& path)
{
    size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : LowerAsciiText(path.substr(dot + 1));
    size_t start = 0;
    while (!extension.empty() && start < no_compress.size()) {
        size_t end = no_compress.find(' ', start);
        if (end == std::string::npos)
            end = no_compress.size();
        if (end > start && LowerAsciiText(no_compress.substr(start, end - start)) == extension)
            return true;
        start = end + 1;
    }
    return false;
}

inline std::string ExtensionsLine(const std::string& no_compress)
{
    std::string line = "Extentions: ";
    size_t start = 0;
    while (start < no_compress.size()) {
        size_t end = no_compress.find(' ', start);
        if (end == std::string::npos)
            end = no_compress.size();
        if (end > start)
            line += no_compress.substr(start, end - start) + " ";
        start = end + 1;
    }
    return line + "\r\n";
}

// Packs work_dir/src into work_dir/<archive_name> with `threads` workers; the log and result.
inline int PackTree(const TreeCase& tree, const std::string& work_dir, const std::string& archive_name, int threads,
                    std::string* log)
{
    EngineRequest request = ThreadsRequest(threads);
    SetRequestPassword(&request, tree.password.c_str());
    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_work(work_dir);
        result = PackFolderWith(&request, "src", archive_name.c_str(), tree.no_compress.c_str(), nullptr);
    }
    *log = capture.log;
    return result;
}

// Checks one archive against the tree: records in scan order with the right names, flags,
// sizes and data, laid back to back behind the header, the FAT last.
inline std::string CheckPackedArchive(const TreeCase& tree, const std::vector<size_t>& order,
                                      const std::string& archive, std::vector<CraftRecord>* records)
{
    ReferenceIndex index = ReadReferenceIndex(archive);
    if (index.outcome != IndexOutcome::kLoaded || index.version != 2 || index.records.size() != order.size())
        return "the archive does not read back with one record per file";
    long long position = 28;
    for (size_t i = 0; i < order.size(); i++) {
        const TreeFile& file = tree.files[order[i]];
        const ReferenceRecord& r = index.records[i];
        std::string name = "src\\" + LowerAsciiText(file.path);
        for (char& c : name)
            c = c == '/' ? '\\' : c;
        std::string content;
        if (r.name != name)
            return "record " + std::to_string(i) + " is named '" + r.name + "', not '" + name + "'";
        if (r.flags != (ListsExtension(tree.no_compress, file.path) ? 0u : 1u))
            return "record " + std::to_string(i) + " has the wrong compression flag";
        if (r.ofs != position || r.sz != (int32_t)file.content.size() || (r.sz == 0 && r.szc != 0))
            return "record " + std::to_string(i) + " has the wrong offset or sizes";
        if (!ReferenceDataFault(archive, r, &content).empty() || content != file.content)
            return "record " + std::to_string(i) + " does not hold the file's bytes";
        position += r.szc;
        records->push_back({r.flags, r.ofs, r.szc, r.sz, r.name});
    }
    if (index.fat_offset != position || (long long)archive.size() != position + index.fat_packed_size)
        return "the FAT does not follow the data or does not end the archive";
    return "";
}

// Runs the whole round trip in work_dir (existing, otherwise empty). "" or what went wrong.
inline std::string CheckRoundTrip(const uint8_t* data, size_t size, const std::string& work_dir)
{
    namespace fs = std::filesystem;
    TreeCase tree = DecodeTreeCase(data, size);
    std::error_code ec;
    for (const char* item : {"src", "out", "a.pak", "b.pak"})
        fs::remove_all(work_dir + "/" + item, ec);
    fs::create_directory(work_dir + "/src", ec);
    for (const TreeFile& f : tree.files)
        WriteBytes(work_dir + "/src/" + f.path, f.content);
    std::vector<size_t> order;
    ScanOrder(tree, "", &order);

    std::string log;
    int result = PackTree(tree, work_dir, "a.pak", tree.threads, &log);
    if (g_entry_table.entries)
        return "the pack left the entry table in use";
    std::string extensions = ExtensionsLine(tree.no_compress);
    if (order.empty()) {
        if (result != 0 || log != extensions + "ERROR: no input files found.\r\n" || FileExists(work_dir + "/a.pak"))
            return "a pack of no files must fail and create nothing; log: " + log;
        return "";
    }
    if (result != 1)
        return "the pack failed: " + log;
    std::string archive = ReadBytes(work_dir + "/a.pak");
    std::vector<CraftRecord> records;
    std::string problem = CheckPackedArchive(tree, order, archive, &records);
    if (!problem.empty())
        return problem;
    if (log != extensions + ExpectedPackBody(records, !tree.password.empty()))
        return "the pack log differs: " + log;
    if (tree.second_threads) {
        std::string second_log;
        if (PackTree(tree, work_dir, "b.pak", tree.second_threads, &second_log) != 1 || second_log != log ||
            ReadBytes(work_dir + "/b.pak") != archive)
            return "packing with " + std::to_string(tree.second_threads) + " threads gives another archive or log";
    }
    {
        ReportCapture capture;
        if (VerifyArchive((work_dir + "/a.pak").c_str(), tree.password.c_str(), ProcessSink()) != 1)
            return "the packed archive does not verify: " + capture.log;
    }

    fs::create_directory(work_dir + "/out", ec);
    {
        ReportCapture capture;
        CurrentDirGuard in_out(work_dir + "/out");
        if (UnpackWithThreads(tree.threads, (work_dir + "/a.pak").c_str()) != 1)
            return "the packed archive does not unpack: " + capture.log;
    }
    bool has_link = false;
    std::set<std::string> expected;
    for (size_t i : order) {
        std::string path = "src/" + LowerAsciiText(tree.files[i].path);
        expected.insert(path);
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            expected.insert(path.substr(0, slash) + "/");
        if (!FileExists(work_dir + "/out/" + path) || ReadBytes(work_dir + "/out/" + path) != tree.files[i].content)
            return "'" + path + "' did not come back as it was packed";
    }
    if (TreeBelow(work_dir + "/out", &has_link) != expected)
        return "the unpack made other files or folders than were packed";
    return "";
}
