// Where a pack's archive is written: through symbolic links at the output path to the file
// they lead to, and with the mode and owner of the archive it replaces.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The path that a chain of symbolic links at output_path leads to, written through as tar
// and zip do: the link stays and its final target is replaced, or created when the chain
// ends at a name that does not exist. A link's relative target is taken from the link's
// own folder. *names receives the last component of every path along the chain, the
// output's own first and the target's last. output_path itself when it is no link (or
// when the host has no such links). 0 when the chain does not end (a loop), with the
// host's error set, and 0 with EACCES when OutputLinksMayBeFollowed refuses a link on
// the way.
int FollowOutputLinks(const char* output_path, std::string* target, std::vector<std::string>* names);

// 0 when a symbolic link on the way to output_path (a folder of the path, the output
// itself, or any link those lead through) sits in a sticky folder that every user may
// write to, owned by neither this user nor the folder's owner: the kernel's
// protected_symlinks rule would not let this user follow it, so it is refused whatever
// the machine's setting (another user's link there could aim an archive at any file this
// user may write). *reason then names the link and why. 1 otherwise, and on Windows.
int OutputLinksMayBeFollowed(const char* output_path, std::string* reason);

// Gives the new archive, open for writing, the permissions of the file it will replace at
// old_path, and its group and owner where this process may; what it may not give is left
// as the new file has it (a group it could not keep then gets no more rights than others).
// Nothing happens when no file is at old_path or the host keeps no such modes.
void KeepModeAndOwnerOf(const char* old_path, FILE* file);
