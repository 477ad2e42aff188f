// The host's files as the engine sees them (and their syncing to disk), and the temporary files it removes when the
// process is interrupted: the part of the engine's interface that pak's own path handling
// and its start take (the window needs none of it, and its shell headers have names of
// their own that these would meet).
#pragma once

#include "engine/platform/file_replace.h"
#include "engine/platform/file_sync.h"
#include "engine/platform/file_system.h"
#include "engine/platform/temp_files.h"
