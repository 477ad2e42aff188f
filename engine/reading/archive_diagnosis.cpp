// Why an archive cannot be read: the system's reason, or what its first bytes say.
#include "engine/reading/archive_diagnosis.h"

#include <cstdio>

#include "engine/platform/file_system.h"
#include "engine/reading/archive_index.h"
#include "report/report.h"

std::string DiagnoseArchive(const std::string& archive_path)
{
    FILE* file = OpenFile(archive_path.c_str(), "rb");
    if (!file)
        return LastSystemError();
    HeaderProbe probe;
    ProbeHeader(file, &probe);
    CloseFile(file);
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
