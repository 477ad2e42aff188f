// The one rule for an archive name: which names a pack and an edit write, and which an
// unpack, verify and cat accept. Every place that makes or judges a name asks here.
#pragma once
#include <cstddef>
#include <string>

// Why this archive name cannot stand, or null when it can. The archive's own rules, the
// same on every host: not empty, not absolute (no backslash or slash first), no drive (a
// colon as its second byte), no ".." component, no control byte (below 0x20). Then the
// rules of this host for each component (HostComponentFault). Components are split at
// backslashes and slashes, as an unpack splits them. The reason reads after "its name"
// is the subject: "its name holds a control character".
const char* ArchiveNameFault(const char* name);

// 1 when ArchiveNameFault has nothing against the name.
int NameIsSafe(const char* name);

// Why one component, a file or folder name as the host gives it (in the archive's code
// page), cannot become part of an archive name, or null: a backslash or slash inside it
// would read as a folder separator. The rest is ArchiveNameFault's, on the whole name.
const char* ArchiveComponentFault(const std::string& component);

// Why this host cannot make a file or folder under this component of a name even though
// the archive's own rules pass it, or null (on Windows: device names such as CON or COM1,
// colons, and a folder's name that ends in a dot or a space). last: the component is the
// file's own name, not a folder's. Each host's platform folder defines it.
const char* HostComponentFault(const char* component, size_t length, int last);
