// Overwriting secrets (password bytes) in a way the compiler may not drop.
#pragma once
#include <cstddef>

// Sets size bytes to zero through a volatile pointer, so the stores stay even when the
// buffer is never read again.
void WipeBytes(void* bytes, size_t size);
