// The one judgement of an entry: whether unpack can write it, verify passes it and cat
// prints it (its name, its fields, its data), and with what reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/format/archive_name.h"
#include "engine/format/pak_format.h"
#include "engine/reading/entry_reader.h"

// NameIsSafe, the rule of which names may be extracted, is archive_name.h's.

// The host path of an archive name: converted from the archive's code page, with each
// backslash standing for the host's separator. 0 (host emptied) when the name cannot be
// converted; with warn_to (not null), that is also reported there, followed by the front end's advice (null:
// none).
struct ReportSink;
int EntryHostPath(const char* name, std::string* host, const ReportSink* warn_to, const char* advice);
// 1 when the entry cannot be written under its name: NameIsSafe refuses it, it has no
// host path, or its path names a folder (its last component is empty or ".").
int EntryPathFault(const Entry* entry, const std::string& host);
// Why an unpack cannot write the entry under its name ("unsafe name", ...), or null.
// *host receives the entry's host path, emptied when there is a fault; with warn_to, a name
// that cannot be converted is also reported (with the advice, as EntryHostPath reports it).
const char* EntryNameFault(const Entry* entry, std::string* host, const ReportSink* warn_to, const char* advice);

// One entry to judge, and where its bytes go as they are read.
struct EntryCheck {
    FILE* archive;               // open, read at absolute positions only
    long long archive_length;
    const Entry* entry;
    int judge_name;              // 1: the name must be one an unpack writes (EntryNameFault)
    // Takes the next piece of the entry's bytes; 1 to go on, 0 to stop (kEntryBad is not
    // given then: the check ends with the taker's own fault). Null: the bytes are only
    // checked, and a stored entry, whose bytes nothing vouches for, is not read at all.
    int (*take)(void* context, const uint8_t* piece, size_t n);
    void* context;
};

// Judges the entry: its name (when asked), then EntryFieldFault, then its data read
// through the one entry reader, each piece handed to take before the next is read. A
// fault found midway comes after the pieces before it. kEntrySound with *reason empty,
// or the fault with its reason (the same text for unpack, verify, cat and diff). When
// take stops the read, the result is kEntrySound with *stopped set to 1 (when not null).
// For kEntryUnreadable the reason is the host's, for a front end to frame.
EntryFault CheckEntry(const EntryCheck* check, std::string* reason, int* stopped = nullptr);

// The reason of a fault as verify and cat show it: a read that failed says so before the
// host's reason ("data cannot be read: Input/output error"), any other is as it came.
std::string EntryFaultText(EntryFault fault, const std::string& reason);
