// Test helpers: capture sink, temporary folders, file bytes and crafted archives.
#include "support/test_support.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "engine/format/pak_format.h"
#include "engine/packing/packer.h"
#include "engine/unpacking/unpacker.h"
#include "fuzz/reference_index.h"

namespace fs = std::filesystem;

// Supports the engine tests from both ends: it builds inputs and works out what the engine should
// report about them. A ReportCapture installs itself as the report sink, and the static callbacks
// reach it through the context pointer, so log text, progress and warnings land in its fields
// until it is destroyed. Archives are put together from records, data and a zlib-packed index, and
// ReadArchive takes them apart again through the reference index. The Expected and Unpack text
// builders repeat the log format, so a test can compare whole strings.
static void CaptureLog(void* context, const char* text)
{
    ReportCapture* capture = static_cast<ReportCapture*>(context);
    if (!text) {
        // Null text empties the log but leaves pieces alone, so pieces still holds what was
        // reported before the clearing.
        capture->log.clear();
        return;
    }
    capture->log += text;
    capture->pieces.push_back(text);
    if (capture->on_append)
        capture->on_append(capture->pieces.back());
}

// Each begin restarts progress_pos, while progress_begins and progress_steps keep adding up over
// the whole capture.
static void CaptureBegin(void* context, unsigned n)
{
    ReportCapture* capture = static_cast<ReportCapture*>(context);
    capture->progress_max = n;
    capture->progress_pos = 0;
    capture->progress_begins++;
    if (capture->on_progress_begin)
        capture->on_progress_begin(n);
}

static void CaptureStep(void* context)
{
    ReportCapture* capture = static_cast<ReportCapture*>(context);
    capture->progress_pos++;
    capture->progress_steps++;
}

// Warnings may come from the engine's worker threads.
static void CaptureWarning(void* context, const char* text)
{
    // One lock serves every capture, since it belongs to the function and not to the object.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    static_cast<ReportCapture*>(context)->warnings.push_back(text);
}

static void CaptureEntryBytes(void* context, long long done, long long total)
{
    ReportCapture* capture = static_cast<ReportCapture*>(context);
    // Calls from another thread are only counted. The vectors have no lock, so they are touched on
    // the capturing thread alone.
    if (std::this_thread::get_id() != capture->thread) {
        capture->foreign_reports++;
        return;
    }
    // The number of pieces logged so far ties each byte count to its place in the log.
    capture->entry_bytes.push_back({capture->pieces.size(), done, total});
}

static void CaptureAlive(void* context)
{
    ReportCapture* capture = static_cast<ReportCapture*>(context);
    if (std::this_thread::get_id() != capture->thread)
        capture->foreign_reports++;
    else
        capture->alive++;
}

// Remembers the constructing thread as the one progress is expected on. The sink carries this
// object's address, so the object must stay where it is while installed.
ReportCapture::ReportCapture() : thread(std::this_thread::get_id())
{
    ReportSink sink = {CaptureLog, CaptureBegin, CaptureStep, CaptureWarning, this, CaptureEntryBytes, CaptureAlive,
                       nullptr, nullptr};
    previous_ = SetReportSink(&sink);
}

// Puts back the sink that was found at construction, so nested captures must end in reverse order.
ReportCapture::~ReportCapture()
{
    SetReportSink(&previous_);
}

TempDir::TempDir()
{
    static std::mt19937_64 rng(std::random_device{}());
    fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; attempt++) {
        fs::path candidate = base / ("paktest-" + std::to_string(rng() % 1000000000ull));
        std::error_code ec;
        // An existing folder makes create_directory return false, so a name already taken leads to
        // another try, up to 100 in all.
        if (fs::create_directory(candidate, ec)) {
            // The absolute form stays valid when a test changes the current directory.
            path = fs::absolute(candidate).string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

// Uses the error_code overloads throughout, because an exception leaving a destructor would end
// the test program.
TempDir::~TempDir()
{
    std::error_code ec;
    // Make everything writable again so that removal cannot fail on read-only items.
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        // fs::permissions follows links, so a link is skipped to keep from changing a target
        // outside the folder.
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ec);
}

std::string TempDir::Sub(const std::string& relative) const
{
    // Joining with an absolute path discards the left side, so relative must really be relative to
    // stay inside the folder.
    return (fs::path(path) / fs::path(relative).make_preferred()).string();
}

// The current directory belongs to the whole process, so other threads see the change too. The old
// one is saved first; if the switch throws, nothing has changed and there is nothing to restore.
CurrentDirGuard::CurrentDirGuard(const std::string& path)
{
    saved = fs::current_path().string();
    fs::current_path(path);
}

CurrentDirGuard::~CurrentDirGuard()
{
    std::error_code ec;
    fs::current_path(saved, ec);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(fs::path(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    // For an empty file this sets the fail bit on out, which does no harm: str() still gives an
    // empty string.
    out << in.rdbuf();
    return out.str();
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(fs::path(path), ec);
}

bool FolderExists(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(fs::path(path), ec);
}

void MakeFolders(const std::string& path)
{
    fs::create_directories(fs::path(path).make_preferred());
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    fs::path p = fs::path(path).make_preferred();
    // A bare file name has no parent, and create_directories would report an error for an empty
    // path.
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// A missing root gives the same empty list as an empty folder. Separators are '/' on every
// platform, so one expected list fits all.
std::vector<std::string> ListTree(const std::string& root)
{
    std::vector<std::string> items;
    if (!FolderExists(root))
        return items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory())
            rel += "/";
        items.push_back(rel);
    }
    // Directory order is unspecified, hence the sort. The slash is already part of a folder's name
    // here, so "a.txt" comes before "a/".
    std::sort(items.begin(), items.end());
    return items;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The size test must come first: with a tail longer than the text the unsigned subtraction
    // would wrap to a huge position.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
std::string RandomBytes(size_t length, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes)
        c = (char)(rng() & 0xFF);
    return bytes;
}

std::string ZlibCompress(const std::string& data, int level)
{
    // compressBound is the worst case for this input; compress2 then sets length to the real size,
    // and the string is cut to it.
    uLongf length = compressBound((uLong)data.size());
    std::string out(length, '\0');
    if (compress2((Bytef*)&out[0], &length, (const Bytef*)data.data(), (uLong)data.size(), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(length);
    return out;
}

std::string ZlibUncompress(const std::string& stream, size_t size)
{
    std::string out(size, '\0');
    uLongf length = (uLongf)size;
    int rc = uncompress((Bytef*)(size ? &out[0] : nullptr), &length, (const Bytef*)stream.data(), (uLong)stream.size());
    // The size must match exactly: a longer stream fails in uncompress, and a shorter one is
    // caught by the length.
    if (rc != Z_OK || length != size)
        throw std::runtime_error("uncompress failed");
    return out;
}

// Written out here rather than with the engine's byte-order helpers, so that the archives
// the tests make do not share a fault with the archives the engine makes.
static void AppendLe32(std::string* out, uint32_t value)
{
    // Lowest byte first: 0x01020304 is appended as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8)
        *out += (char)(unsigned char)((value >> shift) & 0xFF);
}

uint32_t ByteSum(const std::string& bytes)
{
    uint32_t sum = 0;
    // Reading as unsigned char makes 0xFF add 255 and not -1. The sum wraps modulo 2^32.
    for (unsigned char c : bytes)
        sum += c;
    return sum;
}

// XORs the word at offset 24 with the index checksum, packed size and unpacked size, leaving what
// those three do not account for; a word made of just them gives 0. Only the length is checked, so
// the caller must pass a version-2 archive.
uint32_t PasswordShareOfWord(const std::string& archive)
{
    if (archive.size() < 28)
        throw std::runtime_error("no version-2 header");
    return ReferenceLe32(archive, 24) ^ ReferenceLe32(archive, 20) ^ ReferenceLe32(archive, 12) ^
           ReferenceLe32(archive, 16);
}

// Each record is 16 bytes of numbers, then the name and its zero byte: "a.txt" takes 22 bytes.
// Negative numbers keep their bit pattern, so invalid records can be written too.
std::string EncodeFat(const std::vector<CraftRecord>& records)
{
    std::string fat;
    for (const CraftRecord& r : records) {
        AppendLe32(&fat, r.flags);
        AppendLe32(&fat, (uint32_t)r.ofs);
        AppendLe32(&fat, (uint32_t)r.szc);
        AppendLe32(&fat, (uint32_t)r.sz);
        fat += r.name;
        fat += '\0';
    }
    return fat;
}

// Writes the values as given, without checking them. The size is 4 + 5 * 4 = 24 bytes for version
// 1 and 4 more for any other, which the header_size in the callers must match.
std::string EncodeHeaderBytes(int version, int32_t file_count, int32_t fat_offset, int32_t fat_packed_size,
                              int32_t fat_size, uint32_t fat_checksum, uint32_t protection_word)
{
    std::string header = "PAK";
    header += (char)version;
    AppendLe32(&header, (uint32_t)file_count);
    AppendLe32(&header, (uint32_t)fat_offset);
    AppendLe32(&header, (uint32_t)fat_packed_size);
    AppendLe32(&header, (uint32_t)fat_size);
    AppendLe32(&header, fat_checksum);
    if (version != 1)
        AppendLe32(&header, protection_word);
    return header;
}

// Lays out header, data, then packed index. Record offsets are written unchanged, so they must
// count from the start of the archive, header included.
std::string CraftArchiveFromRecords(const std::vector<CraftRecord>& records, const std::string& data_region,
                                    int version)
{
    int header_size = version == 1 ? 24 : 28;
    std::string fat = EncodeFat(records);
    std::string packed = ZlibCompress(fat);
    // The checksum covers the compressed index, not the plain one.
    uint32_t sum = ByteSum(packed);
    int32_t fat_offset = (int32_t)(header_size + data_region.size());
    return EncodeHeaderBytes(version, (int32_t)records.size(), fat_offset, (int32_t)packed.size(),
                             (int32_t)fat.size(), sum) +
           data_region + packed;
}

std::string CraftArchive(const std::vector<CraftFile>& files, int version)
{
    int header_size = version == 1 ? 24 : 28;
    std::vector<CraftRecord> records;
    std::string data;
    for (const CraftFile& f : files) {
        // Empty content is stored as no bytes at all, even when marked compressed; the record then
        // keeps flag 1 with both sizes 0.
        std::string stored = f.compressed && !f.content.empty() ? ZlibCompress(f.content) : f.content;
        // The offset is taken before the data is appended. Two stored 4-byte files in a version-2
        // archive get offsets 28 and 32.
        records.push_back({f.compressed ? 1u : 0u, (int32_t)(header_size + data.size()), (int32_t)stored.size(),
                           (int32_t)f.content.size(), f.name});
        data += stored;
    }
    return CraftArchiveFromRecords(records, data, version);
}

// Takes the index already packed, with the file count and unpacked size as the caller states them.
// Only the offset, packed size and checksum are derived, so a test can pair a broken index with a
// matching checksum.
std::string AssembleArchive(int version, int32_t file_count, const std::string& data_region,
                            const std::string& packed_fat, int32_t fat_size, uint32_t protection_word)
{
    int header_size = version == 1 ? 24 : 28;
    uint32_t sum = ByteSum(packed_fat);
    int32_t fat_offset = (int32_t)(header_size + data_region.size());
    return EncodeHeaderBytes(version, file_count, fat_offset, (int32_t)packed_fat.size(), fat_size, sum,
                             protection_word) +
           data_region + packed_fat;
}

ArchiveView ReadArchive(const std::string& bytes)
{
    ArchiveView view;
    ReferenceIndex index = ReadReferenceIndex(bytes);
    if (index.version == 0)
        return view;
    ArchiveHeader& h = view.header;
    memcpy(h.magic, "PAK", 3);
    h.version = (uint8_t)index.version;
    h.file_count = index.file_count;
    h.fat_offset = index.fat_offset;
    h.fat_packed_size = index.fat_packed_size;
    h.fat_size = index.fat_size;
    h.fat_checksum = index.fat_checksum;
    h.protection_word = index.version == 2 ? ReferenceLe32(bytes, 24) : 0;
    // The header fields are already filled in here, so a test can look at them even when the index
    // did not load.
    if (index.outcome != IndexOutcome::kLoaded)
        return view;
    // Added as long long, because the sum of two int32_t values can overflow.
    if (h.fat_packed_size > 0 && (long long)h.fat_offset + h.fat_packed_size <= (long long)bytes.size())
        view.packed_fat = bytes.substr((size_t)h.fat_offset, (size_t)h.fat_packed_size);
    for (const ReferenceRecord& r : index.records)
        view.records.push_back({r.flags, r.ofs, r.szc, r.sz, r.name});
    view.ok = true;
    return view;
}

std::string StoredData(const std::string& archive, const CraftRecord& record)
{
    // Negative values are ruled out before the casts. Both numbers are then below 2^31, so their
    // sum fits even a 32-bit size_t.
    if (record.ofs < 0 || record.szc < 0 || (size_t)record.ofs + (size_t)record.szc > archive.size())
        throw std::runtime_error("entry data outside the archive: " + record.name);
    return archive.substr((size_t)record.ofs, (size_t)record.szc);
}

std::string EntryContent(const std::string& archive, const CraftRecord& record)
{
    // An empty entry may have no zlib stream behind it, as CraftArchive writes it, so nothing is
    // read or unpacked.
    if (record.sz == 0)
        return std::string();
    std::string stored = StoredData(archive, record);
    if (record.flags & 1)
        return ZlibUncompress(stored, (size_t)record.sz);
    return stored;
}

std::string Megabytes(long long bytes)
{
    char text[64];
    snprintf(text, sizeof text, "%.02f", (double)bytes / 1048576.0);
    return text;
}

EngineRequest ThreadsRequest(int threads)
{
    EngineRequest request;
    request.threads = threads;
    request.sink = ProcessSink();
    return request;
}

int PackWithThreads(int threads, const char* folder, const char* output, const char* list)
{
    EngineRequest request = ThreadsRequest(threads);
    return PackFolderWith(&request, folder, output, list, nullptr);
}

int UnpackWithThreads(int threads, const char* archive_path)
{
    EngineRequest request = ThreadsRequest(threads);
    return UnpackArchiveWith(&request, archive_path, nullptr, nullptr);
}

std::string ExpectedPackEntryLine(const CraftRecord& r)
{
    std::string line = r.name + "  .....  ";
    if (r.flags & 1) {
        // Integer division drops the fraction of the saving: 1000 bytes packed to 255 save 74, so
        // the line says 26%. Data that grew goes above 100, as 10 to 18 gives 180%.
        long long percent = r.sz == 0 ? 100 : 100 - ((long long)(r.sz - r.szc) * 100) / r.sz;
        line += "ok " + std::to_string(percent) + "%";
        line += "       [ ofs=" + std::to_string(r.ofs) + " sz=" + std::to_string(r.sz) +
                " szc=" + std::to_string(r.szc) + " ]";
    } else {
        line += "ok";
        line += "       [ ofs=" + std::to_string(r.ofs) + " sz=" + std::to_string(r.sz) + " szc=NA ]";
    }
    return line + "\r\n";
}

std::string ExpectedPackStatistics(int32_t file_count, long long total_sz, long long total_szc)
{
    // Truncates toward zero like the entry lines: 1000 to 255 is -74 + 100 = 26. An empty total
    // counts as 100%.
    long long percent = total_sz <= 0 ? 100 : ((total_szc - total_sz) * 100) / total_sz + 100;
    return "\r\ndone: " + std::to_string(file_count) + " files\r\n" + "reduced to: " + std::to_string(percent) +
           "%\r\n" + "size: " + std::to_string(total_sz) + " (" + Megabytes(total_sz) + "MB)  >  " +
           std::to_string(total_szc) + " (" + Megabytes(total_szc) + "MB)\r\n";
}

std::string ExpectedPackBody(const std::vector<CraftRecord>& records, bool with_password)
{
    std::string body = "\r\n";
    long long total_sz = 0, total_szc = 0;
    for (const CraftRecord& r : records) {
        body += ExpectedPackEntryLine(r);
        total_sz += r.sz;
        total_szc += r.szc;
    }
    body += ExpectedPackStatistics((int32_t)records.size(), total_sz, total_szc);
    if (with_password)
        body += "\r\nThe game archive is protected by a password.\r\n";
    return body + "\r\nPack successful!\r\n";
}

int AppendNamedEntry(const std::string& name, int step)
{
    Entry entry{};
    entry.flags = 1;
    entry.name = CopyString(name.c_str());
    if (!AppendEntry(&entry, step)) {
        // A refused entry leaves the name copy with this function; after success it must not be
        // freed here.
        free(entry.name);
        return 0;
    }
    return 1;
}

std::string UnpackLog(const std::vector<UnpackLine>& lines, long long written)
{
    std::string log = "\r\n";
    int errors = 0;
    for (const UnpackLine& l : lines) {
        log += l.name + "  .....  " + (l.ok ? "ok\r\n" : "FAILED\r\n");
        errors += l.ok ? 0 : 1;
    }
    return log + UnpackClosingLines(lines.size(), written, errors);
}

// Any error replaces the success line. The wording does not change for one error: it is "1 errors
// found!".
std::string UnpackClosingLines(size_t files, long long written, int errors)
{
    std::string lines = "\r\ndone: " + std::to_string(files) + " files.\r\n";
    lines += "size: " + std::to_string(written) + " (" + Megabytes(written) + "MB) written.\r\n";
    if (errors)
        return lines + "\r\n" + std::to_string(errors) + " errors found!\r\n";
    return lines + "\r\nUnpack successful!\r\n";
}

std::string GameTextLike(size_t size)
{
    std::string text;
    // A line is at most 48 characters, so the overshoot of the last one fits in the extra 64.
    text.reserve(size + 64);
    for (unsigned line = 0; text.size() < size; line++)
        text += "(tile " + std::to_string(line * 7919u % 100003u) + " (solid #t) (image \"tiles/" +
                std::to_string(line % 97) + ".png\"))\n";
    // Cuts to the exact size, often in the middle of a line.
    text.resize(size);
    return text;
}
