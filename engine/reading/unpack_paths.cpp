// The paths an unpack writes, compared as the host will resolve them.
#include "engine/reading/unpack_paths.h"

#include <unordered_map>
#include <unordered_set>

#include "engine/platform/file_replace.h"

static int IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// One component as the host compares it; empty when the host drops it.
static std::string ComponentKey(const std::string& raw, int fold)
{
    if (raw == ".")
        return "";
    if (!fold)
        return raw;
    std::string key = raw;
    while (!key.empty() && (key.back() == '.' || key.back() == ' '))
        key.pop_back();
    for (char& c : key) {
        unsigned char b = (unsigned char)c;
        if (b >= 'A' && b <= 'Z')
            c = (char)(b - 'A' + 'a');
        else if (b >= 0x80)
            c = (char)0x80;
    }
    return key;
}

// The components of a host path as written, between separators (empty ones included).
static std::vector<std::string> SplitComponents(const std::string& host)
{
    std::vector<std::string> components;
    size_t start = 0;
    for (size_t i = 0; i <= host.size(); i++) {
        if (i < host.size() && !IsSeparator(host[i]))
            continue;
        components.push_back(host.substr(start, i - start));
        start = i + 1;
    }
    return components;
}

std::vector<std::string> ResolvedComponents(const std::string& host, int fold)
{
    std::vector<std::string> components;
    for (const std::string& raw : SplitComponents(host)) {
        std::string key = ComponentKey(raw, fold);
        if (!key.empty())
            components.push_back(key);
    }
    return components;
}

int PathNamesFolder(const std::string& host)
{
    size_t start = host.size();
    while (start > 0 && !IsSeparator(host[start - 1]))
        start--;
    return ComponentKey(host.substr(start), HostFoldsNames()).empty();
}

// Paths as chains of components, each link interned once: (parent, component) -> id, the
// root being 0. A path of n bytes costs O(n) to intern and to store however deep it is,
// where keys of whole prefixes would cost O(n) each, O(n^2) for one deep name.
struct PathTrie {
    std::unordered_map<std::string, int32_t> ids;  // the parent's id (4 bytes) + component
    int32_t next = 1;
};

static int32_t ChildId(PathTrie* trie, int32_t parent, const std::string& component)
{
    std::string key((const char*)&parent, sizeof parent);
    key += component;
    auto placed = trie->ids.emplace(key, trie->next);
    if (placed.second)
        trie->next++;
    return placed.first->second;
}

// The id of a path's components as a folding host compares them (dropped ones skipped).
static int32_t FoldedPathId(PathTrie* trie, const std::string& path)
{
    int32_t id = 0;
    for (const std::string& c : ResolvedComponents(path, 1))
        id = ChildId(trie, id, c);
    return id;
}

// The id of a child as a folding host compares it: a component the host drops ("",
// or only dots and spaces) leaves the parent's.
static int32_t FoldedChildId(PathTrie* trie, int32_t parent, const std::string& raw)
{
    std::string key = ComponentKey(raw, 1);
    return key.empty() ? parent : ChildId(trie, parent, key);
}

// Folder prefixes resolved on disk once each: by the id of the prefix as written, its
// canonical folder's id among the keys, and whether it exists.
struct FolderResolver {
    struct Known {
        int32_t key;
        bool exists;
    };
    PathTrie prefixes;
    std::unordered_map<int32_t, Known> known;  // by prefix id
    PathTrie keys;
    int32_t root_key = 0;
    bool root_exists = false;
};

// The key of every folder on the path and of the file itself, as the host resolves them.
// 0 when the path names no file.
static int PathKeys(const std::string& host, FolderResolver* resolver, std::vector<int32_t>* folders, int32_t* file)
{
    folders->clear();
    // The raw components the host walks (the ones it drops change nothing).
    std::vector<std::string> raw;
    for (const std::string& component : SplitComponents(host)) {
        if (!ComponentKey(component, HostFoldsNames()).empty())
            raw.push_back(component);
    }
    if (raw.empty())
        return 0;
    std::string text;  // the prefix as written, grown one component at a time
    int32_t prefix = 0, key = resolver->root_key;
    bool exists = resolver->root_exists;
    for (size_t j = 0; j + 1 < raw.size(); j++) {
        if (j)
            text += '/';
        text += raw[j];
        prefix = ChildId(&resolver->prefixes, prefix, raw[j]);
        auto found = resolver->known.find(prefix);
        if (found == resolver->known.end()) {
            FolderResolver::Known k;
            std::string canonical;
            k.exists = exists && CanonicalFolder(text.c_str(), &canonical);
            k.key = k.exists ? FoldedPathId(&resolver->keys, canonical) : FoldedChildId(&resolver->keys, key, raw[j]);
            found = resolver->known.emplace(prefix, k).first;
        }
        key = found->second.key;
        exists = found->second.exists;
        folders->push_back(key);
    }
    // A file's last component always counts, even one a folding host would drop.
    *file = ChildId(&resolver->keys, key, ComponentKey(raw.back(), 1));
    return 1;
}

static int32_t FindRoot(std::vector<int32_t>* parent, int32_t i)
{
    while ((*parent)[(size_t)i] != i) {
        (*parent)[(size_t)i] = (*parent)[(size_t)(*parent)[(size_t)i]];
        i = (*parent)[(size_t)i];
    }
    return i;
}

static void Join(std::vector<int32_t>* parent, int32_t a, int32_t b)
{
    a = FindRoot(parent, a);
    b = FindRoot(parent, b);
    if (a != b)
        (*parent)[(size_t)(a > b ? a : b)] = a < b ? a : b;
}

void GroupEntriesByPath(const std::vector<std::string>& hosts, PathGroups* groups)
{
    size_t count = hosts.size();
    std::vector<int32_t> parent(count);
    for (size_t i = 0; i < count; i++)
        parent[i] = (int32_t)i;
    FolderResolver resolver;
    std::string root;
    resolver.root_exists = CanonicalFolder(".", &root) != 0;
    resolver.root_key = FoldedPathId(&resolver.keys, root);
    std::unordered_map<int32_t, int32_t> file_owner;
    std::unordered_map<int32_t, std::vector<int32_t>> folder_users;
    std::vector<int32_t> folders;
    int32_t file = 0;
    for (size_t i = 0; i < count; i++) {
        int32_t entry = (int32_t)i;
        if (hosts[i].empty() || !PathKeys(hosts[i], &resolver, &folders, &file))
            continue;
        auto owner = file_owner.find(file);
        if (owner != file_owner.end())
            Join(&parent, entry, owner->second);
        auto users = folder_users.find(file);
        if (users != folder_users.end()) {
            // Once joined, one member stands for them all.
            for (int32_t user : users->second)
                Join(&parent, entry, user);
            users->second.assign(1, entry);
        }
        file_owner[file] = entry;
        for (int32_t folder : folders) {
            auto f = file_owner.find(folder);
            if (f != file_owner.end())
                Join(&parent, entry, f->second);
            folder_users[folder].push_back(entry);
        }
    }
    groups->next.assign(count, -1);
    groups->leads.assign(count, 0);
    std::vector<int32_t> last(count, -1);  // by root: the group's latest entry so far
    for (size_t i = 0; i < count; i++) {
        int32_t root = FindRoot(&parent, (int32_t)i);
        if (last[(size_t)root] < 0)
            groups->leads[i] = 1;
        else
            groups->next[(size_t)last[(size_t)root]] = (int32_t)i;
        last[(size_t)root] = (int32_t)i;
    }
}

void FindFileFolderClashes(const std::vector<std::string>& hosts, std::vector<char>* clashes)
{
    int fold = HostFoldsNames();
    PathTrie paths;
    std::unordered_set<int32_t> files, folders;
    std::vector<int32_t> prefixes;
    clashes->assign(hosts.size(), 0);
    for (size_t i = 0; i < hosts.size(); i++) {
        if (hosts[i].empty())
            continue;
        std::vector<std::string> parts = ResolvedComponents(hosts[i], fold);
        if (parts.empty())
            continue;
        int32_t path = 0;
        prefixes.clear();
        for (size_t j = 0; j + 1 < parts.size(); j++) {
            path = ChildId(&paths, path, parts[j]);
            prefixes.push_back(path);
            if (files.count(path))
                (*clashes)[i] = 1;
        }
        path = ChildId(&paths, path, parts.back());
        if (folders.count(path))
            (*clashes)[i] = 1;
        if ((*clashes)[i])
            continue;  // an unpack writes nothing for it: later entries do not meet it
        files.insert(path);
        folders.insert(prefixes.begin(), prefixes.end());
    }
}

// The folder part of a host path as written, up to its last separator.
static std::string FolderPart(const std::string& host)
{
    size_t cut = host.size();
    while (cut > 0 && !IsSeparator(host[cut - 1]))
        cut--;
    return host.substr(0, cut);
}

void JoinFolderRuns(const std::vector<std::string>& hosts, const std::vector<int64_t>& sizes, PathGroups* groups)
{
    int32_t last = -1;  // the run's latest entry, or -1 when no run is open
    int32_t entries = 0;
    int64_t bytes = 0;
    std::string folder;
    for (size_t i = 0; i < hosts.size(); i++) {
        if (hosts[i].empty())
            continue;
        if (!groups->leads[i] || groups->next[i] >= 0) {
            last = -1;
            continue;
        }
        int64_t size = sizes[i] > 0 ? sizes[i] : 0;
        std::string here = FolderPart(hosts[i]);
        if (last >= 0 && entries < kFolderRunEntries && bytes + size <= kFolderRunBytes && here == folder) {
            groups->next[(size_t)last] = (int32_t)i;
            groups->leads[i] = 0;
            entries++;
            bytes += size;
        } else {
            folder = here;
            entries = 1;
            bytes = size;
        }
        last = (int32_t)i;
    }
}
