// Test helpers: a capturing report sink, temporary folders, file bytes and crafted archives.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/workers/engine_request.h"
#include "engine/format/pak_format.h"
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
    // Optional hooks, called after a report is recorded: tests use them to change the
    // disk at a known point of an operation (for instance once the statistics are logged).
    std::function<void(const std::string& piece)> on_append;
    std::function<void(unsigned n)> on_progress_begin;
    // Progress within entries: each report with the number of log pieces before it.
    struct EntryBytes {
        size_t after_pieces;
        long long done;
        long long total;
    };
    std::vector<EntryBytes> entry_bytes;
    int alive = 0;
    // In-between reports (entry bytes, alive) that arrived on a thread other than the one
    // that made the capture; the engine must never send any.
    std::atomic<int> foreign_reports{0};
    std::thread::id thread;  // the thread that made the capture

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

// Text helpers for logs and program output.
bool Contains(const std::string& text, const std::string& part);
bool EndsWith(const std::string& text, const std::string& tail);
// length bytes of every value 0..255, the same for the same seed on every host: data that
// does not compress.
std::string RandomBytes(size_t length, unsigned seed);
// true when the test runs under Wine rather than on Windows (false off Windows).
bool RunningUnderWine();
// true when a lowered address-space limit (RLIMIT_AS) binds a process here; false on
// Windows and under qemu-user, which accepts the call but keeps the limit off, since the
// limit would bind the emulator itself.
bool AddressSpaceLimitHolds();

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
// The unsigned 32-bit sum of the bytes, as fat_checksum holds it for the packed FAT; the
// tests' own, not the engine's FatChecksum.
uint32_t ByteSum(const std::string& bytes);
// The protection word's mask as the README publishes it, typed here rather than taken from
// kProtectionMask. Tests pair it with password hashes computed once by a separate Python
// implementation of the published hash and pasted as literals.
const uint32_t kPublishedProtectionMask = 0x3C5A96E1u;
// The protection word of a version-2 archive with its three FAT fields XORed out again:
// kPublishedProtectionMask ^ PasswordHash(password) when the word is right.
uint32_t PasswordShareOfWord(const std::string& archive);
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

// An archive assembled from its parts: header fields computed from them.
std::string AssembleArchive(int version, int32_t file_count, const std::string& data_region,
                            const std::string& packed_fat, int32_t fat_size, uint32_t protection_word = 0);

// An archive read back independently of the engine, by the same reference reading that
// the fuzz targets hold the engine to (fuzz/reference_index.h).
struct ArchiveView {
    bool ok = false;          // header known, FAT checked, inflated and parsed
    ArchiveHeader header{};   // as decoded from the first 24 or 28 bytes
    std::string packed_fat;   // the fat_packed_size bytes at fat_offset
    std::vector<CraftRecord> records;
};
ArchiveView ReadArchive(const std::string& bytes);
// The szc bytes of a record's data; the file's content after inflating when flag bit 0
// is set (throws when the stream does not inflate to exactly sz bytes).
std::string StoredData(const std::string& archive, const CraftRecord& record);
std::string EntryContent(const std::string& archive, const CraftRecord& record);

// The log a successful pack writes for these records (in FAT order), after the
// "Extentions: " line: the entry lines, the statistics, the closing line(s).
std::string ExpectedPackEntryLine(const CraftRecord& record);
std::string ExpectedPackStatistics(int32_t file_count, long long total_sz, long long total_szc);
std::string ExpectedPackBody(const std::vector<CraftRecord>& records, bool with_password);
// One entry line of an unpack's log: the name and whether it came out ok.
struct UnpackLine {
    std::string name;
    bool ok;
};
// The log of an unpack that got past header and FAT: the entry lines, the statistics and
// the closing line.
std::string UnpackLog(const std::vector<UnpackLine>& lines, long long written);
// The end of such a log: the statistics of `files` entries, `written` bytes and the
// closing line ("N errors found!" or "Unpack successful!").
std::string UnpackClosingLines(size_t files, long long written, int errors);
// "%.02f" of bytes / 2^20.
std::string Megabytes(long long bytes);

// A request for this many worker threads and nothing else.
EngineRequest ThreadsRequest(int threads);
// The window's pack (without a password) and unpack, on this many worker threads.
int PackWithThreads(int threads, const char* folder, const char* output, const char* list);
int UnpackWithThreads(int threads, const char* archive_path);

// Leaves the entry table without storage when the scope ends (for tests that fill it).
struct TableReleaser {
    ~TableReleaser() { ReleaseEntryTable(); }
};
// Appends an entry with this name (a heap copy) to the claimed table; 1 on success.
int AppendNamedEntry(const std::string& name, int step);

// size bytes of text that compresses as game text does, different on every line.
std::string GameTextLike(size_t size);
