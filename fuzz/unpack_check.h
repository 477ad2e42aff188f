// Unpacks and verifies arbitrary bytes in a scratch folder and checks all an unpack must
// hold to: the exact log, the result, the files written, nothing outside the output folder.
// Shared by the fuzz targets, the sweeps and the replay of fuzz regressions.
#pragma once
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/reading/archive_check.h"
#include "engine/format/pak_format.h"
#include "engine/unpacking/unpacker.h"
#include "fuzz/reference_index.h"
#include "support/test_support.h"

// Whether an archive is worth a fuzz run: at most max_records records, whose compressed
// entries inflate to at most max_output_bytes in all. Many records may inflate one small
// stream each to megabytes: real, but slow enough to pass for a hang, and it shows nothing
// a smaller total does not.
inline bool SmallEnoughToUnpack(const ReferenceIndex& index, size_t max_records, long long max_output_bytes)
{
    if (index.records.size() > max_records)
        return false;
    long long total = 0;
    for (const ReferenceRecord& r : index.records) {
        if ((r.flags & 1) && r.sz > 0 && r.sz <= ReferenceInflateBound(r.szc))
            total += r.sz;
    }
    return total <= max_output_bytes;
}

// The log of an unpack or verify that stopped at the header or the FAT, or "".
inline std::string IndexFailureLine(const ReferenceIndex& index)
{
    if (index.outcome == IndexOutcome::kUnknownHeader)
        return "ERROR: unknown header.\r\n";
    if (index.outcome == IndexOutcome::kBrokenFat)
        return "ERROR: broken FAT.\r\n";
    return "";
}

// The host path an archive name leads to, with empty and "." components dropped, so that
// two names that reach the same file give the same key.
inline std::string NormalizedHostPath(const std::string& name)
{
    std::string key;
    for (const std::string& component : ReferenceComponents(name))
        key += (key.empty() ? "" : "/") + component;
    return key;
}

// Reads the per-entry results back from the log of an unpack that passed header and FAT.
// Returns "" and fills ok[] when the log has exactly the expected shape.
inline std::string ReadEntryResults(const std::string& log, const ReferenceIndex& index, std::vector<bool>* ok,
                                    long long* written)
{
    size_t at = 0;
    if (log.compare(0, 2, "\r\n") != 0)
        return "the entry list does not start with an empty line";
    at = 2;
    *written = 0;
    int errors = 0;
    for (const ReferenceRecord& r : index.records) {
        std::string lead = r.name + "  .....  ";
        if (log.compare(at, lead.size(), lead) != 0)
            return "entry line " + std::to_string(ok->size()) + " does not start with its name";
        at += lead.size();
        if (log.compare(at, 4, "ok\r\n") == 0) {
            ok->push_back(true);
            *written += r.sz;
            at += 4;
        } else if (log.compare(at, 8, "FAILED\r\n") == 0) {
            ok->push_back(false);
            errors++;
            at += 8;
        } else {
            return "entry line " + std::to_string(ok->size()) + " ends neither in ok nor in FAILED";
        }
    }
    if (log.substr(at) != UnpackClosingLines(index.records.size(), *written, errors))
        return "wrong closing lines: " + log.substr(at);
    return "";
}

// Every file and folder below root (relative, '/' separated; folders end in '/'), and
// whether any of them is a link.
inline std::set<std::string> TreeBelow(const std::string& root, bool* has_link)
{
    namespace fs = std::filesystem;
    std::set<std::string> items;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string relative = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink(ec))
            *has_link = true;
        items.insert(relative + (it->is_directory(ec) ? "/" : ""));
    }
    return items;
}

// Checks the files an unpack left: the last entry to reach each path decides its content;
// no file or folder may exist that no safe entry names.
inline std::string CheckUnpackedFiles(const std::string& archive, const std::string& out, const ReferenceIndex& index,
                                      const std::vector<bool>& ok, const std::set<std::string>& unpacked)
{
    // A file is written beside its name and moved over it only when complete, so the
    // last entry logged ok for a path decides its content; failed ones change nothing.
    std::map<std::string, size_t> last;  // path -> index of the last entry written to it
    std::set<std::string> allowed;
    for (size_t i = 0; i < index.records.size(); i++) {
        const std::string& name = index.records[i].name;
        if (!ReferenceNameIsSafe(name))
            continue;
        std::string key = NormalizedHostPath(name);
        if (ok[i])
            last[key] = i;
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            allowed.insert(key.substr(0, slash) + "/");
        allowed.insert(key);
        allowed.insert(key + "/");  // a later entry may have made it a folder
    }
    for (const std::string& item : unpacked) {
        if (!allowed.count(item))
            return "the unpack created '" + item + "', which no safe entry names";
    }
    for (const auto& [key, i] : last) {
        std::string expected, actual;
        ReferenceDataFault(archive, index.records[i], &expected);
        std::string path = out + "/" + key;
        if (!FileExists(path))
            return "entry " + std::to_string(i) + " logged ok but its file is missing";
        if (ReadBytes(path) != expected)
            return "entry " + std::to_string(i) + " logged ok but its file holds other bytes";
    }
    return "";
}

// The names directly inside a folder (folders end in '/').
inline std::set<std::string> FolderItems(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::set<std::string> items;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        items.insert(it->path().filename().string() + (it->is_directory(ec) ? "/" : ""));
    return items;
}

// Unpacks archive on `threads` workers in work_dir/out (work_dir holds nothing else, or what
// the last call of this left) and checks the outcome against the independent reading.
// Returns "" or what went wrong. The files stay until the next call.
inline std::string CheckUnpack(const std::string& archive, const std::string& work_dir, int threads)
{
    namespace fs = std::filesystem;
    std::string archive_path = work_dir + "/in.pak", out = work_dir + "/out";
    std::error_code ec;
    // Only an unpack that wrote something leaves anything to clear.
    if (!FolderItems(out).empty())
        fs::remove_all(out, ec);
    fs::create_directory(out, ec);
    FILE* file = fopen(archive_path.c_str(), "wb");
    if (!file || fwrite(archive.data(), 1, archive.size(), file) != archive.size() || fclose(file) != 0)
        return "cannot write " + archive_path;
    ReferenceIndex index = ReadReferenceIndex(archive);

    ReportCapture capture;
    int result;
    {
        CurrentDirGuard in_out(out);
        result = UnpackWithThreads(threads, archive_path.c_str());
    }
    bool has_link = false;
    std::set<std::string> unpacked = TreeBelow(out, &has_link);
    if (g_entry_table.entries)
        return "the unpack left the entry table in use";
    if (result != 0 && result != 1)
        return "the unpack returned " + std::to_string(result);
    if (ReadBytes(archive_path) != archive)
        return "the unpack changed the archive";
    for (const std::string& item : FolderItems(work_dir)) {
        if (item != "in.pak" && item != "out/")
            return "the unpack wrote '" + item + "' outside its output folder";
    }
    if (has_link)
        return "the unpack created a link";

    std::string failure = IndexFailureLine(index);
    if (!failure.empty()) {
        if (capture.log != failure || result != 0)
            return "expected only " + failure + "got: " + capture.log;
        if (!unpacked.empty())
            return "a header or FAT failure created files";
        return "";
    }
    std::vector<bool> ok;
    long long written = 0;
    std::string problem = ReadEntryResults(capture.log, index, &ok, &written);
    if (!problem.empty())
        return problem;
    bool all_ok = true;
    for (size_t i = 0; i < ok.size(); i++) {
        std::string content;
        const ReferenceRecord& r = index.records[i];
        bool usable = ReferenceNameIsSafe(r.name) && !ReferenceNamesFolder(r.name) &&
                      ReferenceDataFault(archive, r, &content).empty();
        if (ok[i] && !usable)
            return "entry " + std::to_string(i) + " ('" + r.name + "') logged ok but must fail";
        all_ok = all_ok && ok[i];
    }
    if (result != (all_ok ? 1 : 0))
        return "the result does not match the log";
    if (capture.progress_begins != 1 || capture.progress_max != ok.size() || capture.progress_steps != (int)ok.size())
        return "the progress bar was not driven once per entry";
#ifndef _WIN32
    // Windows folds case and trailing dots in names; the content checks hold on POSIX.
    problem = CheckUnpackedFiles(archive, out, index, ok, unpacked);
#endif
    return problem;
}

// A stream that does not inflate to its size: the reference knows that it fails, the
// engine also says how ("inflates to 240 bytes, not 100", "is cut short after ...").
inline bool IsInflationReason(const std::string& reason)
{
    for (const char* start : {"does not inflate to its size", "inflates to ", "is cut short after ",
                              "its zlib data is damaged"})
        if (reason.rfind(start, 0) == 0)
            return true;
    return false;
}

// Verifies archive (already written at work_dir/in.pak) and checks each line against the
// independent reading: every entry's verdict and reason is known in advance (of a stream
// that does not inflate to its size, that it fails).
inline std::string CheckVerify(const std::string& archive, const std::string& work_dir)
{
    ReferenceIndex index = ReadReferenceIndex(archive);
    ReportCapture capture;
    int result = VerifyArchive((work_dir + "/in.pak").c_str(), nullptr, ProcessSink());
    if (g_entry_table.entries)
        return "the verify left the entry table in use";
    std::string expected = IndexFailureLine(index);
    std::string log = capture.log;
    int errors = 0;
    if (expected.empty()) {
        expected = "\r\n";
        int stored_ok = 0;
        size_t at = 2;  // where the log's line of the next entry begins
        std::vector<std::string> name_faults = ReferenceNameFaults(index.records);
        for (size_t i = 0; i < index.records.size(); i++) {
            const ReferenceRecord& r = index.records[i];
            std::string content;
            std::string fault = name_faults[i];
            if (fault.empty())
                fault = ReferenceDataFault(archive, r, &content);
            std::string head = r.name + "  .....  ";
            std::string line = head + (fault.empty() ? "ok\r\n" : "BAD: " + fault + "\r\n");
            // The engine's own words for a stream that does not inflate to its size.
            size_t end = log.find("\r\n", at);
            if (fault == "does not inflate to its size" && end != std::string::npos &&
                log.compare(at, head.size() + 5, head + "BAD: ") == 0 &&
                IsInflationReason(log.substr(at + head.size() + 5, end - at - head.size() - 5)))
                line = log.substr(at, end + 2 - at);
            expected += line;
            at += line.size();
            errors += fault.empty() ? 0 : 1;
            stored_ok += fault.empty() && !(r.flags & 1) && r.sz != 0 ? 1 : 0;
        }
        if (stored_ok)
            expected += "\r\nstored entries checked for bounds and size only (the format keeps no checksum for "
                        "them): " +
                        std::to_string(stored_ok) + "\r\n";
        expected += errors ? "\r\n" + std::to_string(errors) + " errors found!\r\n" : "\r\nVerify successful!\r\n";
    }
    int expected_result = IndexFailureLine(index).empty() && errors == 0 ? 1 : 0;
    if (log != expected)
        return "verify log differs; expected:\n" + expected + "\ngot:\n" + log;
    if (result != expected_result)
        return "verify result differs from its log";
    return "";
}
