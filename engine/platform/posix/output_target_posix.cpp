// The archive's output path on POSIX hosts: symbolic links followed to their target, and
// the replaced archive's mode, group and owner kept.
#include "engine/platform/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

int FollowOutputLinks(const char* output_path, std::string* target, std::vector<std::string>* names)
{
    std::string path = output_path;
    names->clear();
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
