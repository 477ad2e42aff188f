// The closest known word to a mistyped command or option, by edits of single letters.
#include "cli/cli_suggest.h"

#include <algorithm>

const int kMostEdits = 2;

int EditDistance(const std::string& a, const std::string& b, int limit)
{
    size_t longer = std::max(a.size(), b.size());
    size_t shorter = std::min(a.size(), b.size());
    if ((int)(longer - shorter) > limit)
        return limit + 1;
    // Three rows of the table: the one before last, the last and the one being filled.
    std::vector<int> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        last[j] = (int)j;
    for (size_t i = 1; i <= a.size(); i++) {
        row[0] = (int)i;
        int best = row[0];
        for (size_t j = 1; j <= b.size(); j++) {
            int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int value = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                value = std::min(value, before[j - 2] + 1);
            row[j] = value;
            best = std::min(best, value);
        }
        if (best > limit)
            return limit + 1;
        before.swap(last);
        last.swap(row);
    }
    return std::min(last[b.size()], limit + 1);
}

std::string ClosestWord(const std::string& typed, const std::vector<std::string>& candidates)
{
    std::string closest;
    int fewest = kMostEdits + 1;
    for (const std::string& candidate : candidates) {
        int edits = EditDistance(typed, candidate, kMostEdits);
        if (edits < fewest) {
            fewest = edits;
            closest = candidate;
        }
    }
    return closest;
}
