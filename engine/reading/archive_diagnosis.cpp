// Why an archive cannot be read: the system's reason, or what its first bytes say.
#include "engine/reading/archive_diagnosis.h"

#include <cstdio>

#include "engine/platform/file_system.h"
#include "engine/format/pak_format.h"
#include "engine/reading/archive_index.h"
#include "report/report.h"

// 1 when the last packed_size bytes of the file (after its header) are a packed index
// with the header's checksum: the file ends as a whole archive ends, whatever its header
// says of where the index lies.
static int IndexWholeAtEnd(FILE* file, const HeaderProbe& probe)
{
    const ArchiveHeader& h = probe.header;
    long long start = probe.length - h.fat_packed_size;
    if (h.fat_packed_size <= 0 || start < probe.header_size || start == h.fat_offset)
        return 0;
    std::string packed((size_t)h.fat_packed_size, '\0');
    if (!SeekTo(file, start) || ReadBytes(file, &packed[0], packed.size()) != packed.size())
        return 0;
    return FatChecksum((const uint8_t*)packed.data(), packed.size()) == h.fat_checksum;
}

// Why the header's place of the index does not fit the file, when its FAT offset is the
// fault: the file's length, what the header claims, and where the index really lies.
static std::string DamagedHeaderText(const HeaderProbe& probe)
{
    const ArchiveHeader& h = probe.header;
    long long fat_end = (long long)h.fat_offset + h.fat_packed_size;
    return "the archive's header looks damaged: it puts the index (FAT) at byte " + std::to_string(h.fat_offset) +
           ", to end at byte " + std::to_string(fat_end) + ", yet the file is " + std::to_string(probe.length) +
           " bytes long and ends with a sound index at byte " + std::to_string(probe.length - h.fat_packed_size) +
           " (the file looks whole; its header does not)";
}

std::string DiagnoseArchive(const std::string& archive_path)
{
    FILE* file = OpenFile(archive_path.c_str(), "rb");
    if (!file)
        return LastSystemError();
    HeaderProbe probe;
    ProbeHeader(file, &probe);
    int whole_index = probe.magic && probe.version && probe.got >= (size_t)probe.header_size &&
                      IndexWholeAtEnd(file, probe);
    CloseFile(file);
    if (probe.length == 0)
        return "the file is empty (0 bytes), so it holds no PAK archive";
    if (!probe.magic)
        return "not a PAK archive (it does not start with \"PAK\")";
    if (probe.got < 4)
        return "the archive is cut short (" + std::to_string(probe.got) + " bytes)";
    if (!probe.version)
        return "not a PAK archive of a known version (version " + std::to_string(probe.version_byte) + ")";
    if (probe.got < (size_t)probe.header_size)
        return "the archive is cut short (" + std::to_string(probe.got) + " bytes; its header alone takes " +
               std::to_string(probe.header_size) + ")";
    const ArchiveHeader& h = probe.header;
    long long fat_end = (long long)h.fat_offset + h.fat_packed_size;
    if (h.file_count != 0 && h.fat_packed_size == 0)
        return "the archive has no index (FAT); the pack that wrote it did not finish";
    if (whole_index)
        return DamagedHeaderText(probe);
    if (h.fat_offset >= 0 && h.fat_packed_size > 0 && fat_end > probe.length)
        return "the archive is cut short (" + std::to_string(probe.length) + " bytes; its index ends at byte " +
               std::to_string(fat_end) + ")";
    return "its index (FAT) is damaged";
}

void ReportUnreadableArchive(const char* archive_path, const ReportSink* sink)
{
    FILE* file = OpenFile(archive_path, "rb");
    if (!file) {
        ReportProblem(sink, "cannot open archive", archive_path, LastSystemError().c_str());
        return;
    }
    CloseFile(file);
    ReportProblem(sink, "cannot read archive", archive_path, DiagnoseArchive(archive_path).c_str());
}
