// Process-wide settings pak makes before its first command.
#pragma once

// Keeps memory the workers free (one buffer per file, thousands of files) for the next
// file instead of handing it back to the system and faulting it in again.
void KeepFreedMemoryForReuse();
