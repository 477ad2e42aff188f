// The one judgement of an entry: the name rules of an unpack, the fields, and the data
// read through the entry reader.
#include "engine/reading/entry_check.h"

#include "engine/format/archive_name.h"
#include "engine/format/name_codepage.h"
#include "engine/platform/file_system.h"
#include "engine/reading/unpack_paths.h"
#include "report/report.h"

// Judges one archive entry in a fixed order, name, then fields, then data, and stops at the first
// fault. EntryHostPath turns the stored name into a host path, and EntryNameFault applies the name
// rules to both spellings. CheckEntry runs that name step on request, then pulls pieces from an
// EntryStream until the entry ends, a fault appears or the taker stops.
int EntryHostPath(const char* name, std::string* host, const ReportSink* warn_to, const char* advice)
{
    if (!ArchiveToHostName(name, host)) {
        if (warn_to) {
            std::string message = std::string("cannot convert the archive name '") + name + "' from code page " +
                                  NameCodepage() + NameCodepageAdvice(advice);
            ReportWarning(warn_to, message.c_str());
        }
        host->clear();
        return 0;
    }
    for (char& c : *host) {
        if (c == '\\')
            c = kHostSeparator;
    }
    return 1;
}

int EntryPathFault(const Entry* entry, const std::string& host)
{
    // Conversion can change the bytes, so the rule is applied to both spellings. An empty host
    // counts as a fault, so the string EntryNameFault has emptied still gives 1 here.
    return !NameIsSafe(entry->name) || host.empty() || !NameIsSafe(host.c_str()) || PathNamesFolder(host);
}

const char* EntryNameFault(const Entry* entry, std::string* host, const ReportSink* warn_to, const char* advice)
{
    host->clear();
    if (!NameIsSafe(entry->name))
        return "unsafe name";
    if (!EntryHostPath(entry->name, host, warn_to, advice))
        return "name cannot be converted to a host name";
    const char* fault = nullptr;
    // Asked apart from EntryPathFault, which repeats the test, so that the reason can tell an
    // unsafe host name from one that names a folder.
    if (!NameIsSafe(host->c_str()))
        fault = "unsafe name";
    else if (EntryPathFault(entry, *host))
        fault = "name is a folder, not a file";
    if (fault)
        host->clear();
    return fault;
}

EntryFault CheckEntry(const EntryCheck* check, std::string* reason, int* stopped)
{
    reason->clear();
    if (stopped)
        *stopped = 0;
    if (check->judge_name) {
        std::string host;
        const char* fault = EntryNameFault(check->entry, &host, 0, nullptr);
        if (fault) {
            *reason = fault;
            return kEntryBad;
        }
    }
    // Nothing vouches for a stored entry's bytes: with nobody to take them, its fields are
    // all there is to judge, and no stream (nor its buffer) is needed.
    if (!check->take && !EntryIsCompressed(check->entry)) {
        const char* fault = EntryFieldFault(check->entry, check->archive_length);
        if (!fault)
            return kEntrySound;
        *reason = fault;
        return kEntryBad;
    }
    EntryStream stream;
    // Closes the stream on every return below, a failed open included; the reason is copied out
    // before that.
    EntryStreamHolder hold(&stream);
    if (!OpenEntryStream(&stream, check->archive, check->archive_length, check->entry)) {
        *reason = stream.reason;
        return stream.fault;
    }
    for (;;) {
        const uint8_t* piece = nullptr;
        size_t n = 0;
        if (!ReadEntryPiece(&stream, &piece, &n)) {
            *reason = stream.reason;
            return stream.fault;
        }
        if (n == 0)
            return kEntrySound;
        // The rest of the entry stays unread here, so kEntrySound only means no fault so far;
        // *stopped tells this from a full check.
        if (check->take && !check->take(check->context, piece, n)) {
            if (stopped)
                *stopped = 1;
            return kEntrySound;
        }
    }
}

std::string EntryFaultText(EntryFault fault, const std::string& reason)
{
    return fault == kEntryUnreadable ? "data cannot be read: " + reason : reason;
}
