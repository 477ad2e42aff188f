// Why an archive cannot be read, in its user's words, for every front end.
#pragma once
#include <string>

// Why an archive's index cannot be read: "the file is empty ...", "not a PAK archive", "the
// archive is cut short ...", "the archive has no index ...", "the archive's header looks
// damaged ..." (a whole file whose header misplaces its index), or the system's reason
// when it cannot be opened.
std::string DiagnoseArchive(const std::string& archive_path);

// Reports why the archive cannot be read as one warning, next to the unpacker's error line:
// "cannot open archive 'PATH': the system's reason" or "cannot read archive 'PATH': ...", to sink.
struct ReportSink;
void ReportUnreadableArchive(const char* archive_path, const ReportSink* sink);
