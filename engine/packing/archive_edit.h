// Editing an archive without its folder: entries added or replaced from files, entries
// deleted, every other entry copied as it is stored; written through the packer's pipeline,
// so the header and FAT are made anew and the old archive stays whole until the new one
// replaces it.
#pragma once
#include <string>
#include <vector>

// A file to put into the archive under its archive name (lower-cased, backslashes, in the
// archive's code page), read from its host path.
struct EditAddition {
    std::string name;
    std::string path;
};

struct ArchiveEditRequest {
    std::vector<EditAddition> additions;  // names unique; an entry of the same name is replaced
    std::vector<std::string> deletions;   // archive names whose every record leaves
    const char* no_compress_text;         // the list that chooses the new entries' methods
};

// The order a pack of one tree gives two archive names: component by component, each
// compared as the scan sorts a folder's listing (ASCII letters folded to upper case, then
// the bytes), a folder's files standing where the folder is met. Negative, 0 or positive.
int ComparePackOrder(const char* a, const char* b);

struct EngineRequest;
struct ArchiveLock;

// Edits the archive at archive_path with the front end's choices (threads, code-page
// advice; its password and excludes are not used): kept entries
// keep their order, each added one goes where a pack of the same tree would put it, and the
// protection word is made with the password the old one was made with. Logs as a pack
// does. 1 when the new archive replaced the old one, else 0 (the old one is as it was).
// held: the lock of the archive's edits (archive_lock.h), when the caller took it before
// it read the archive itself; null: the edit takes it.
int EditArchive(const EngineRequest* choices, const char* archive_path, const ArchiveEditRequest* request,
                const ArchiveLock* held = nullptr);
