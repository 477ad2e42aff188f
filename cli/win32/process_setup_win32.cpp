// Process-wide settings of pak on Windows: none needed, the process heap keeps freed blocks.
#include "cli/process_setup.h"

void KeepFreedMemoryForReuse()
{
}
