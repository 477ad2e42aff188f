// A small folder of game files with mixed-case names, shared by the pak command tests.
#pragma once
#include <string>
#include <vector>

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

// The items sorted, for comparisons that do not depend on the scan's order.
std::vector<std::string> Sorted(std::vector<std::string> items);
