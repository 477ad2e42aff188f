// Windows test helpers that name files by their ANSI bytes, as the engine does.
// (std::filesystem would pass the names through its own conversion.)
#pragma once
#ifdef _WIN32
#include <cstdint>
#include <string>
#include <vector>

// Cyrillic names as Windows-1251 bytes.
#define CP1251_PRIVET "\xcf\xf0\xe8\xe2\xe5\xf2"  // "Привет"
#define CP1251_PAPKA "\xcf\xe0\xef\xea\xe0"       // "Папка"
#define CP1251_FAIL "\xd4\xe0\xe9\xeb"            // "Файл"

// Writes the file (creating it or truncating it); its folder must exist. true on success.
bool WriteAnsiFile(const std::string& path, const std::string& bytes);
// The whole file, or "<missing>" when it cannot be opened.
std::string ReadAnsiFile(const std::string& path);
// Creates the folder and every missing folder above it ('\' separated).
bool MakeAnsiFolders(const std::string& path);
// Adds attribute bits (FILE_ATTRIBUTE_SYSTEM, ...) to a file or folder.
bool AddAttributes(const std::string& path, unsigned long attributes);
// Every file and folder below root as sorted relative paths, '\' separated, folders
// ending in '\'. Junctions are listed but not entered.
std::vector<std::string> ListAnsiTree(const std::string& root);
// Makes link (an existing empty folder) a junction to target. false where the file
// system or the host (Wine) has no junctions.
bool MakeJunction(const std::string& link, const std::string& target);
// Creates a sparse file of the given length whose last byte is 'x'. false when the file
// system cannot hold it.
bool MakeSparseFile(const std::string& path, int64_t length);
// The code page Windows names files in.
unsigned AnsiCodePage();

#endif
