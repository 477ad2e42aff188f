// A 64-bit FNV-1a hash of a name's bytes, for file names made from longer ones (a cache
// file named after its archive's path, a lock file after a name too long to take its
// ending). Not a check of content: whatever such a file names, its own contents decide.
#pragma once
#include <cstdint>
#include <string>

inline uint64_t NameHash(const std::string& name)
{
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}
