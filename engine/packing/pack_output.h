// Where a pack's archive goes: the output checked and a temporary file made beside the file
// it replaces (platform/output_target), and the finished archive moved over it.
#pragma once
#include <string>

struct EngineRun;
struct TempFileHolder;

// Creates the archive under a temporary name beside target (where the output's links
// lead), once the output is known to be a file this pack may replace or a free name: the
// archive is moved over the output only when complete, so a failed or interrupted pack
// leaves an earlier archive as it was. The new file takes the mode and owner of the one it
// replaces. run->output_held is set when another program holds the output open. 1, or 0
// after logging why not.
int CreateArchiveBeside(EngineRun* run, const char* output_path, const std::string& target, TempFileHolder* temp);

// Moves the finished archive (closed) over target. When another program took the output
// meanwhile, the archive is kept beside it and run->kept_archive records where. 1, or 0
// after logging why not.
int ReplaceOutput(EngineRun* run, TempFileHolder* temp, const char* output_path, const std::string& target);
