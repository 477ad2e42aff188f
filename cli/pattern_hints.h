// Why a pattern that matches no entry may have missed: the archive's top folder left out,
// or letters beyond ASCII typed in another case than the archive holds them.
#pragma once
#include <string>
#include <vector>

#include "engine/engine.h"

// The name of the archive's top folder ("data" of data\music\a.ogg) in archive bytes, or
// "" when the entries do not share one.
std::string ArchiveTopFolder(const EntryTable& table);

// For a pattern (in archive bytes; typed: as the user gave it) that matches no entry of
// the table: "; entry names start with the folder 'data': try 'data/PATTERN'" when it
// would match with the top folder in front, a note on letter case when it would match
// with the letters of the name code page folded too, else "".
std::string MissedPatternHint(const EntryTable& table, const std::string& pattern, const std::string& typed);

// The same for an exclude pattern (MatchExcludePattern) that left out none of a pack's
// files, names: the archive names the pack took.
std::string MissedExcludeHint(const std::vector<std::string>& names, const std::string& pattern,
                              const std::string& typed);
