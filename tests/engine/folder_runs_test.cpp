// Which entries of an unpack one worker writes together: groups of one path, and runs of
// independent entries in one folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/reading/unpack_paths.h"

namespace {

// The groups as lists of entry indices, each in the order its worker takes them.
std::vector<std::vector<int32_t>> Chains(const PathGroups& groups)
{
    std::vector<std::vector<int32_t>> chains;
    for (size_t i = 0; i < groups.leads.size(); i++) {
        // An entry that leads no group is passed over here, because the walk from its lead reaches
        // it through next. One that no lead reached would be absent from the result and fail the
        // comparison.
        if (!groups.leads[i])
            continue;
        chains.emplace_back();
        // A negative index in next ends the chain. With the hosts a/x, a/dup, a/y, a/dup, a/z the
        // walk from 1 goes to 3 and stops, giving {1, 3}.
        for (int32_t j = (int32_t)i; j >= 0; j = groups.next[(size_t)j])
            chains.back().push_back(j);
    }
    return chains;
}

std::vector<std::vector<int32_t>> FolderRuns(const std::vector<std::string>& hosts,
                                             const std::vector<int64_t>& sizes)
{
    PathGroups groups;
    // JoinFolderRuns works on the groups filled here, so entries that share a path must be linked
    // before folder runs are formed.
    GroupEntriesByPath(hosts, &groups);
    JoinFolderRuns(hosts, sizes, &groups);
    return Chains(groups);
}

struct FolderRunCase {
    const char* what;
    std::vector<std::string> hosts;
    std::vector<int64_t> sizes;
    std::vector<std::vector<int32_t>> chains;
};

TEST(FolderRuns, IndependentEntriesOfOneFolderGoToOneWorkerInShortRuns)
{
    std::vector<std::string> twenty;
    for (int i = 0; i < 20; i++)
        twenty.push_back("lvl/f" + std::to_string(i));
    std::vector<int32_t> first16, last4;
    for (int32_t i = 0; i < 16; i++)
        first16.push_back(i);
    for (int32_t i = 16; i < 20; i++)
        last4.push_back(i);
    // Just over half the cap, so two of these cannot share a run but one and a 5-byte entry can.
    // If the cap were 100, this would be 51: 51 + 51 = 102 starts a new run, 51 + 5 = 56 does not.
    // The last case below shows that a total of exactly the cap still fits.
    const int64_t big = kFolderRunBytes / 2 + 1;
    const FolderRunCase cases[] = {
        {"a long folder is cut into runs of the most entries", twenty, std::vector<int64_t>(20, 10),
         {first16, last4}},
        {"the byte cap starts a new run", {"a/x", "a/y", "a/z"}, {big, big, 5}, {{0}, {1, 2}}},
        {"another folder ends the run", {"a/x", "a/y", "b/z", "a/w"}, {1, 1, 1, 1}, {{0, 1}, {2}, {3}}},
        {"a folder of the same name deeper down is another folder", {"a/x", "a/a/y"}, {1, 1}, {{0}, {1}}},
        {"entries of one path keep their own group and end the run",
         {"a/x", "a/dup", "a/y", "a/dup", "a/z"},
         {1, 1, 1, 1, 1},
         {{0}, {1, 3}, {2}, {4}}},
        {"a file on another entry's folder path keeps its group", {"a/x", "a/y", "a/y/z"}, {1, 1, 1},
         {{0}, {1, 2}}},
        {"an entry with no host is passed over", {"a/x", "", "a/y"}, {1, 1, 1}, {{0, 2}, {1}}},
        {"backslashes separate folders too", {"a\\x", "a\\y", "b\\y"}, {1, 1, 1}, {{0, 1}, {2}}},
        {"sizes below zero count as nothing", {"a/x", "a/y"}, {-5, kFolderRunBytes}, {{0, 1}}},
    };
    for (const FolderRunCase& c : cases)
        EXPECT_EQ(FolderRuns(c.hosts, c.sizes), c.chains) << c.what;
}

}  // namespace
