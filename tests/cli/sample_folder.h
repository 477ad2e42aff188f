// A small folder of game files with mixed-case names, shared by the pak command tests.
#pragma once
#include <string>
#include <vector>

#include "cli/pak_process.h"

// Writes the sample files below folder (created as needed): ReadMe.TXT (compressible text),
// Music/Theme.OGG, Sub/Deep/File.txt, Empty.txt (0 bytes) and old.PAK (never packed).
void WriteSampleFolder(const std::string& folder);

// What an unpack of the packed folder Data gives, as ListTree lists it.
std::vector<std::string> SampleTreeAfterUnpack();

// The archive names of the sample files, sorted.
std::vector<std::string> SampleArchiveNames();

// The content of a sample file by its relative path ("ReadMe.TXT").
std::string SampleContent(const std::string& relative);

// The record names of an archive's bytes, in FAT order (fails the test when they do not
// hold a readable archive).
std::vector<std::string> ArchiveNames(const std::string& archive_bytes);

// The variable that names the user's cache folder on this host (pak's update cache).
#ifdef _WIN32
const char kCacheVariable[] = "LOCALAPPDATA";
#else
const char kCacheVariable[] = "XDG_CACHE_HOME";
#endif

// A game folder for the update tests: three compressed files with content (ReadMe.txt,
// Sub/Level.txt, Sub/Deep/Notes.txt), an empty one and a stored one (Music/Theme.ogg).
void WriteGame(const std::string& data);

// Checks an update against the full pack of the same folder: the archive is full_archive's
// bytes, and the update's log counts `reused` entries taken from the old archive and the
// others packed.
void ExpectUpdateIsFullPack(const PakRun& update, const std::string& archive, const std::string& full_archive,
                            int reused);

// The items sorted, for comparisons that do not depend on the scan's order.
std::vector<std::string> Sorted(std::vector<std::string> items);
