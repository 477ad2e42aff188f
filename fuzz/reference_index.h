// A second, independent reading of an archive (header, FAT, entry data, name safety) with
// zlib and no engine code; the fuzz targets and the sweeps hold the engine's results to it.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

enum class IndexOutcome { kUnknownHeader, kBrokenFat, kLoaded };

struct ReferenceRecord {
    uint32_t flags = 0;
    int32_t ofs = 0;
    int32_t szc = 0;
    int32_t sz = 0;
    std::string name;
};

struct ReferenceIndex {
    IndexOutcome outcome = IndexOutcome::kUnknownHeader;
    int version = 0;
    int32_t file_count = 0;
    int32_t fat_offset = 0;
    int32_t fat_packed_size = 0;
    int32_t fat_size = 0;
    uint32_t fat_checksum = 0;
    std::vector<ReferenceRecord> records;
};

inline uint32_t ReferenceLe32(const std::string& bytes, size_t at)
{
    const unsigned char* p = (const unsigned char*)bytes.data() + at;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// No DEFLATE stream inflates to more than about 1032 times its length.
inline long long ReferenceInflateBound(long long packed)
{
    return packed * 1032 + 64;
}

// zlib's one-call inflation into exactly `size` bytes; false unless it gives exactly that.
inline bool ReferenceInflate(const char* stream, size_t length, size_t size, std::string* out)
{
    out->assign(size, '\0');
    unsigned char dummy = 0;
    uLongf produced = (uLongf)size;
    int rc = uncompress(size ? (Bytef*)&(*out)[0] : &dummy, &produced, (const Bytef*)stream, (uLong)length);
    return rc == Z_OK && produced == size;
}

// The header, then the FAT: what an unpack must make of these bytes before any entry.
inline ReferenceIndex ReadReferenceIndex(const std::string& bytes)
{
    ReferenceIndex index;
    if (bytes.size() < 4 || bytes.compare(0, 3, "PAK") != 0 || (bytes[3] != 1 && bytes[3] != 2))
        return index;
    index.version = bytes[3];
    size_t header_size = index.version == 1 ? 24 : 28;
    if (bytes.size() < header_size)
        return index;
    index.file_count = (int32_t)ReferenceLe32(bytes, 4);
    index.fat_offset = (int32_t)ReferenceLe32(bytes, 8);
    index.fat_packed_size = (int32_t)ReferenceLe32(bytes, 12);
    index.fat_size = (int32_t)ReferenceLe32(bytes, 16);
    index.fat_checksum = ReferenceLe32(bytes, 20);
    index.outcome = IndexOutcome::kBrokenFat;
    if (index.file_count == 0) {
        index.outcome = IndexOutcome::kLoaded;
        return index;
    }
    long long length = (long long)bytes.size();
    long long packed = index.fat_packed_size, unpacked = index.fat_size;
    if (packed <= 0 || unpacked <= 0 || index.file_count < 0 || index.fat_offset < 0)
        return index;
    if (index.fat_offset + packed > length || unpacked > ReferenceInflateBound(packed) ||
        index.file_count > unpacked / 18)
        return index;
    std::string packed_fat = bytes.substr((size_t)index.fat_offset, (size_t)packed);
    uint32_t sum = 0;
    for (unsigned char c : packed_fat)
        sum += c;
    std::string fat;
    if (sum != index.fat_checksum || !ReferenceInflate(packed_fat.data(), packed_fat.size(), (size_t)unpacked, &fat))
        return index;
    // A record is parsed while at least 18 bytes remain from its start.
    long long position = 0;
    while (position < unpacked - 17) {
        size_t name_at = (size_t)position + 16;
        size_t nul = fat.find('\0', name_at);
        if (nul == std::string::npos) {
            index.records.clear();
            return index;
        }
        ReferenceRecord record;
        record.flags = ReferenceLe32(fat, (size_t)position);
        record.ofs = (int32_t)ReferenceLe32(fat, (size_t)position + 4);
        record.szc = (int32_t)ReferenceLe32(fat, (size_t)position + 8);
        record.sz = (int32_t)ReferenceLe32(fat, (size_t)position + 12);
        record.name = fat.substr(name_at, nul - name_at);
        index.records.push_back(record);
        position = (long long)nul + 1;
    }
    if ((long long)index.records.size() != index.file_count) {
        index.records.clear();
        return index;
    }
    index.outcome = IndexOutcome::kLoaded;
    return index;
}

// Why a record's data cannot be used (the reasons a verify reports), or "" when it can.
// A record of size 0 never reads the archive and is sound unless its ofs or its size field
// is negative.
inline std::string ReferenceDataFault(const std::string& archive, const ReferenceRecord& r, std::string* content)
{
    content->clear();
    // An unpack seeks to ofs before anything else, even for an empty file.
    if (r.ofs < 0)
        return "data lies outside the archive";
    if (r.sz < 0)
        return "size field is negative";
    if (r.sz == 0)
        return "";
    if (r.szc < 0)
        return "stored size field is negative";
    if (r.szc == 0 || (long long)r.ofs + r.szc > (long long)archive.size())
        return "data lies outside the archive";
    if (!(r.flags & 1)) {
        content->assign(archive, (size_t)r.ofs, (size_t)r.szc);
        return "";
    }
    if ((long long)r.sz > ReferenceInflateBound(r.szc))
        return "does not inflate to its size";
    if (!ReferenceInflate(archive.data() + r.ofs, (size_t)r.szc, (size_t)r.sz, content))
        return "does not inflate to its size";
    return "";
}

// The checks every host makes on a name before creating anything: not empty, not
// absolute, no drive, no control byte, no ".." component (split at backslashes and slashes).
inline bool ReferenceNameIsSafe(const std::string& name)
{
    if (name.empty() || name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':'))
        return false;
    for (char c : name) {
        if ((unsigned char)c < 0x20)
            return false;
    }
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); i++) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (name.compare(start, i - start, "..") == 0)
                return false;
            start = i + 1;
        }
    }
    return true;
}

// The components of a name that a POSIX host resolves: empty and "." ones dropped.
inline std::vector<std::string> ReferenceComponents(const std::string& name)
{
    std::vector<std::string> parts;
    std::string component;
    for (size_t i = 0; i <= name.size(); i++) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (!component.empty() && component != ".")
                parts.push_back(component);
            component.clear();
        } else {
            component += name[i];
        }
    }
    return parts;
}

// 1 when the name's last component is empty or ".": it names a folder, not a file.
inline bool ReferenceNamesFolder(const std::string& name)
{
    size_t start = name.find_last_of("\\/");
    std::string last = start == std::string::npos ? name : name.substr(start + 1);
    return last.empty() || last == ".";
}

// Why an unpack refuses each record's name (on a POSIX host, without a code page), or ""
// for a name it writes: unsafe names, names of folders, and a file on the folder path of
// an earlier record (or a folder path through an earlier record's file).
inline std::vector<std::string> ReferenceNameFaults(const std::vector<ReferenceRecord>& records)
{
    std::vector<std::string> faults(records.size());
    std::vector<std::string> files, folders;  // small archives: linear search is enough
    auto has = [](const std::vector<std::string>& list, const std::string& key) {
        for (const std::string& item : list) {
            if (item == key)
                return true;
        }
        return false;
    };
    for (size_t i = 0; i < records.size(); i++) {
        const std::string& name = records[i].name;
        if (!ReferenceNameIsSafe(name)) {
            faults[i] = "unsafe name";
            continue;
        }
        if (ReferenceNamesFolder(name)) {
            faults[i] = "name is a folder, not a file";
            continue;
        }
        std::vector<std::string> parts = ReferenceComponents(name);
        std::string path;
        std::vector<std::string> prefixes;
        for (size_t j = 0; j + 1 < parts.size(); j++) {
            path += (j ? "/" : "") + parts[j];
            prefixes.push_back(path);
            if (has(files, path))
                faults[i] = "a file and a folder share this name";
        }
        path += (parts.size() > 1 ? "/" : "") + parts.back();
        if (has(folders, path))
            faults[i] = "a file and a folder share this name";
        if (!faults[i].empty())
            continue;  // nothing is written for it
        files.push_back(path);
        folders.insert(folders.end(), prefixes.begin(), prefixes.end());
    }
    return faults;
}
