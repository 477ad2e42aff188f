// The archive's output path on POSIX hosts: symbolic links followed to their target where
// the kernel's rule for shared sticky folders allows it, and the replaced archive's mode,
// group and owner kept.
#include "engine/platform/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

// As many links as the kernel follows in one path before it gives up with ELOOP.
const int kMaxOutputLinks = 40;

static std::string LastComponentOf(const std::string& path)
{
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The contents of the link at path; 0 when path is no link (or cannot be read as one).
static int ReadLink(const std::string& path, std::string* contents)
{
    std::string buffer(256, '\0');
    for (;;) {
        ssize_t length = readlink(path.c_str(), &buffer[0], buffer.size());
        if (length < 0)
            return 0;
        if ((size_t)length < buffer.size()) {
            contents->assign(buffer, 0, (size_t)length);
            return 1;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Puts the path's components, in their order, in front of parts.
static void PrependComponents(const std::string& path, std::deque<std::string>* parts)
{
    std::deque<std::string> found;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            found.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    parts->insert(parts->begin(), found.begin(), found.end());
}

// 0 when the kernel's rule for links in sticky world-writable folders refuses the link
// (described by link_info, its path link_path) in folder.
static int MayFollowLinkIn(const std::string& folder, const std::string& link_path, const struct stat& link_info,
                           std::string* reason)
{
    struct stat holder;
    if (stat(folder.c_str(), &holder) != 0 || (holder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return 1;
    if (link_info.st_uid == geteuid() || link_info.st_uid == holder.st_uid)
        return 1;
    *reason = "the link '" + link_path + "' belongs to another user (uid " + std::to_string((long long)link_info.st_uid) +
              ") in the sticky folder '" + folder +
              "' that every user may write to, so it is not followed (neither you nor the folder's owner made it)";
    return 0;
}

int OutputLinksMayBeFollowed(const char* output_path, std::string* reason)
{
    // Walks the path as the kernel would, each link replaced by its contents; at holds
    // only folders that are no links, so ".." after it is its textual parent.
    std::string at = output_path[0] == '/' ? "/" : "";
    std::deque<std::string> rest;
    PrependComponents(output_path, &rest);
    int links = 0;
    while (!rest.empty()) {
        std::string part = rest.front();
        rest.pop_front();
        if (part == ".")
            continue;
        std::string path = at.empty() ? part : (at == "/" ? "/" + part : at + "/" + part);
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            return 1;  // nothing there: nothing further to follow
        if (!S_ISLNK(info.st_mode)) {
            at = path;
            continue;
        }
        if (!MayFollowLinkIn(at.empty() ? "." : at, path, info, reason))
            return 0;
        std::string contents;
        if (++links > kMaxOutputLinks || !ReadLink(path, &contents) || contents.empty())
            return 1;  // a loop or an unreadable link fails later with its own reason
        if (contents[0] == '/')
            at = "/";
        PrependComponents(contents, &rest);
    }
    return 1;
}

int FollowOutputLinks(const char* output_path, std::string* target, std::vector<std::string>* names)
{
    std::string path = output_path;
    names->clear();
    std::string refusal;
    if (!OutputLinksMayBeFollowed(output_path, &refusal)) {
        errno = EACCES;
        return 0;
    }
    for (int hops = 0; hops <= kMaxOutputLinks; hops++) {
        names->push_back(LastComponentOf(path));
        std::string contents;
        if (!ReadLink(path, &contents) || contents.empty()) {
            // No link here (a file, nothing at all, or a path that cannot be looked at:
            // creating the file then fails with the host's own reason).
            *target = path;
            return 1;
        }
        if (contents[0] == '/') {
            path = contents;
        } else {
            size_t cut = path.find_last_of('/');
            path = (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + contents;
        }
    }
    errno = ELOOP;
    return 0;
}

void KeepModeAndOwnerOf(const char* old_path, FILE* file)
{
    struct stat old_info, new_info;
    int fd = fileno(file);
    if (stat(old_path, &old_info) != 0 || !S_ISREG(old_info.st_mode) || fstat(fd, &new_info) != 0)
        return;
    // Only root may give a file away; a member of the old group may still keep the group.
    if (old_info.st_uid != new_info.st_uid || old_info.st_gid != new_info.st_gid) {
        if (fchown(fd, old_info.st_uid, old_info.st_gid) != 0 && old_info.st_gid != new_info.st_gid)
            (void)!fchown(fd, (uid_t)-1, old_info.st_gid);
        if (fstat(fd, &new_info) != 0)
            return;
    }
    // The permission bits only: set-user-ID and set-group-ID are not carried over to a
    // file another user may now own.
    mode_t mode = old_info.st_mode & 0777;
    if (new_info.st_gid != old_info.st_gid)
        mode &= ~(mode_t)070 | ((mode & 07) << 3);
    (void)!fchmod(fd, mode);
}
