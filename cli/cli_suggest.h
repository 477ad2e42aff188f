// "Did you mean": the known word closest to a mistyped one.
#pragma once
#include <string>
#include <vector>

// The number of single-letter edits (insert, delete, replace, swap of two neighbours) that
// turn a into b, or limit + 1 when it takes more than limit.
int EditDistance(const std::string& a, const std::string& b, int limit);

// The candidate within two edits of typed that needs the fewest (the first of those that
// tie), or "" when none is that close.
std::string ClosestWord(const std::string& typed, const std::vector<std::string>& candidates);
