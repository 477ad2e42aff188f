// Turning command-line paths into absolute, tidy host paths, and creating folder trees.
#pragma once
#include <string>

// The path made absolute against the current directory, with "." components dropped,
// each ".." taking away the component before it, and repeated or trailing separators
// removed (a root keeps its own). Done on the text: linked folders are not followed.
std::string ResolvePath(const std::string& path);

// Splits a resolved path into its parent folder and its last component. 0 when the path
// is a root and has no last component.
int SplitLastComponent(const std::string& resolved, std::string* parent, std::string* name);

// Creates the folder of a resolved path with every missing parent. 1 when it is a folder
// afterwards; otherwise 0 with the folder that could not be made in *failed and why
// ("not a folder" when a file stands in the way, or the system's reason) in *reason.
int MakeFolderTree(const std::string& resolved, std::string* failed, std::string* reason);
