// The engine as its front ends (pak and PakTool.exe) see it: with engine_host.h (the host's
// files, for pak), the only engine header they include. What it names is the engine's
// interface; every other engine header is the engine's own.
// Each operation takes a request (workers/engine_request.h) that carries the front end's
// choices and, by pointer, the sink its reports go to (report/report.h).
#pragma once

// The archive's records and names: header, entries, the one rule for archive names, the
// no-compress list, the name code page.
#include "engine/format/archive_name.h"
#include "engine/format/name_codepage.h"
#include "engine/format/no_compress.h"
#include "engine/format/pak_format.h"
#include "engine/format/wipe_bytes.h"

// The compression levels a pack takes.
#include "engine/compression/deflate_codec.h"

// What a front end asks of an operation.
#include "engine/workers/engine_request.h"

// Pack, pack --update, add and delete (and the lock an edit holds), a folder listed as a pack would list it, and the
// size a pack stops at.
#include "engine/packing/archive_edit.h"
#include "engine/packing/archive_lock.h"
#include "engine/packing/folder_listing.h"
#include "engine/packing/packer.h"
#include "engine/packing/size_limit.h"

// Reading: the index and why an archive cannot be read, the one check of an entry, the entry reader, name patterns, verify.
#include "engine/reading/archive_check.h"
#include "engine/reading/archive_diagnosis.h"
#include "engine/reading/archive_index.h"
#include "engine/reading/entry_check.h"
#include "engine/reading/entry_reader.h"
#include "engine/reading/name_patterns.h"

// Unpack.
#include "engine/unpacking/unpacker.h"
