// Test helpers: a capturing report sink, temporary folders, file bytes and crafted archives.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "report/report.h"

// Captures every report while it lives; restores the previous sink afterwards.
struct ReportCapture {
    std::string log;                    // the log as a window would hold it
    std::vector<std::string> pieces;    // every non-empty append, in order
    std::vector<std::string> warnings;
    unsigned progress_max = 0;
    unsigned progress_pos = 0;
    int progress_begins = 0;
    int progress_steps = 0;

    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

  private:
    ReportSink previous_;
};

// A fresh folder under the system's temporary folder, removed with its contents.
struct TempDir {
    std::string path;  // absolute, no trailing separator
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // path + separator + relative (relative may use '/')
    std::string Sub(const std::string& relative) const;
};

// Switches the current directory for a scope.
struct CurrentDirGuard {
    std::string saved;
    explicit CurrentDirGuard(const std::string& path);
    ~CurrentDirGuard();
    CurrentDirGuard(const CurrentDirGuard&) = delete;
    CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;
};

// Whole-file helpers; WriteBytes creates missing parent folders ('/' separated).
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
void MakeFolders(const std::string& path);
// Every file and folder below root, as sorted relative paths with '/' ("a/", "a/b.txt").
std::vector<std::string> ListTree(const std::string& root);

// zlib helpers working on strings.
std::string ZlibCompress(const std::string& data, int level = 6);
std::string ZlibUncompress(const std::string& stream, size_t size);

// A FAT record to craft: every field explicit.
struct CraftRecord {
    uint32_t flags;
    int32_t ofs;
    int32_t szc;
    int32_t sz;
    std::string name;  // written with its NUL
};
// The unpacked FAT bytes of these records.
std::string EncodeFat(const std::vector<CraftRecord>& records);
// A header image: 24 bytes for version 1, 28 otherwise.
std::string EncodeHeaderBytes(int version, int32_t file_count, int32_t fat_offset, int32_t fat_packed_size,
                              int32_t fat_size, uint32_t fat_checksum, uint32_t protection_word = 0);

// A file to put into a crafted archive: its name, its content, and whether to store it
// zlib-compressed.
struct CraftFile {
    std::string name;
    std::string content;
    bool compressed;
};
// A well-formed archive of these files (data back to back, FAT compressed at level 6).
std::string CraftArchive(const std::vector<CraftFile>& files, int version = 2);
// An archive with the given records and data region, header fields computed to match.
std::string CraftArchiveFromRecords(const std::vector<CraftRecord>& records, const std::string& data_region,
                                    int version = 2);
