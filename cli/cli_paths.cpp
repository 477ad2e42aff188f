// Resolving command-line paths and creating folder trees, on top of the host's path facts.
#include "cli/cli_paths.h"

#include <vector>

#include "engine/engine.h"
#include "engine/engine_host.h"

static std::vector<std::string> SplitComponents(const std::string& path, size_t start)
{
    std::vector<std::string> components;
    size_t i = start;
    while (i < path.size()) {
        size_t end = i;
        while (end < path.size() && !IsPathSeparator(path[end]))
            end++;
        if (end > i)
            components.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return components;
}

static std::string JoinComponents(const std::string& root, const std::vector<std::string>& components,
                                  size_t count)
{
    std::string path = root;
    for (size_t i = 0; i < count; i++) {
        if (i > 0)
            path += kHostSeparator;
        path += components[i];
    }
    return path;
}

std::string ResolvePath(const std::string& path)
{
    std::string absolute = AbsolutePath(path);
    size_t root_length = PathRootLength(absolute);
    std::vector<std::string> tidy;
    for (const std::string& component : SplitComponents(absolute, root_length)) {
        if (component == ".")
            continue;
        // Above the root there is nothing to take away; a path without a root keeps its "..".
        if (component == ".." && !tidy.empty() && tidy.back() != "..")
            tidy.pop_back();
        else if (component != ".." || root_length == 0)
            tidy.push_back(component);
    }
    return JoinComponents(absolute.substr(0, root_length), tidy, tidy.size());
}

int SplitLastComponent(const std::string& resolved, std::string* parent, std::string* name)
{
    size_t root_length = PathRootLength(resolved);
    if (resolved.size() <= root_length)
        return 0;
    size_t last = resolved.size();
    while (last > root_length && !IsPathSeparator(resolved[last - 1]))
        last--;
    *name = resolved.substr(last);
    // The separator before the name belongs to the root when the parent is the root.
    *parent = resolved.substr(0, last > root_length ? last - 1 : root_length);
    return 1;
}

int MakeFolderTree(const std::string& resolved, std::string* failed, std::string* reason)
{
    size_t root_length = PathRootLength(resolved);
    std::string root = resolved.substr(0, root_length);
    std::vector<std::string> components = SplitComponents(resolved, root_length);
    for (size_t count = 1; count <= components.size(); count++) {
        std::string prefix = JoinComponents(root, components, count);
        PathKind kind = KindOfPath(prefix.c_str(), reason);
        if (kind == kPathFolder)
            continue;
        *failed = prefix;
        if (kind == kPathFile || kind == kPathOther) {
            *reason = "a file of that name is in the way (not a folder)";
            return 0;
        }
        if (kind == kPathUnknown)
            return 0;
        // Another process may have made it meanwhile. The reason is taken before that
        // look, which would put its own ("No such file or directory") in its place.
        if (!MakeFolder(prefix.c_str())) {
            *reason = LastSystemError();
            if (!IsFolder(prefix.c_str()))
                return 0;
        }
    }
    return 1;
}
