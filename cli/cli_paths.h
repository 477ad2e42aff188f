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
// afterwards.
int MakeFolderTree(const std::string& resolved);
