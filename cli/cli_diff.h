// What the two forms of diff share: the comparison of two entry tables by name, its lines,
// and a buffer as large as an entry's piece.
#pragma once
#include <cstdint>
#include <new>
#include <string>

#include "cli/cli_options.h"
#include "engine/engine.h"

// The most bytes the entry reader gives in one piece.
const size_t kEntryPieceBytes = kInflateOutputBytes;

// A buffer of kEntryPieceBytes, freed on every path.
struct PieceBuffer {
    uint8_t* data = new (std::nothrow) uint8_t[kEntryPieceBytes];
    ~PieceBuffer() { delete[] data; }
    PieceBuffer() = default;
    PieceBuffer(const PieceBuffer&) = delete;
    PieceBuffer& operator=(const PieceBuffer&) = delete;
};

// An entry's name in the host's encoding, for messages and diff lines.
std::string ShownEntryName(const std::string& name);

// Says on standard error that an entry of the archive shown as archive_shown is bad.
void ReportEntryFault(const Entry& entry, const std::string& archive_shown, const char* reason);
// The same with the fault the entry's stream found.
void ReportStreamFault(const Entry& entry, const std::string& archive_shown, const EntryStream& stream);

// "compressed" or "stored".
const char* EntryMethodName(const Entry& entry);

// Compares one record of the first table with its partner in the second: sets *detail to
// what differs ("" when nothing does). 0 on trouble, reported.
typedef int (*CompareRecords)(void* context, const Entry& old_entry, const Entry& new_entry, std::string* detail);

// Prints "- NAME" for each record only in old_table, "~ NAME  (detail)" for each changed
// one (in old_table's order), then "+ NAME" for each only in new_table (in its order).
// Records of a name held more than once are paired in their order. kExitSuccess when the
// tables hold the same, kExitFailure when they differ, kExitTrouble when a comparison failed.
int DiffEntryTables(const EntryTable& old_table, const EntryTable& new_table, CompareRecords compare, void* context);

// diff ARCHIVE FOLDER: when the second operand is a folder, or folder options are given.
int DiffTakesFolder(const CliOptions& options);
int RunDiffWithFolder(const CliOptions& options);
