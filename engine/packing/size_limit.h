// The size a pack stops at: a file larger than a PAK archive can hold.
#pragma once

#include "engine/format/pak_format.h"

struct EngineRun;

// Why a pack stops at such a file, as its log says it.
extern const char kTooLargeForArchive[];

// 1 when the entry's file is larger than an archive of this run can hold, so that a pack
// of it would stop there. Opens the file once, as the pack does (never waiting on a FIFO);
// a file that cannot be opened gives 0: the pack fails it in its turn, for its own reason.
int EntryFileTooLarge(const EngineRun* run, const Entry* entry);
