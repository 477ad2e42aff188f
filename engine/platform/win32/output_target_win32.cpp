// The archive's output path on Windows: written where it is named, with the modes the host gives.
#include "engine/platform/output_target.h"

int FollowOutputLinks(const char* output_path, std::string* target, std::vector<std::string>* names)
{
    *target = output_path;
    std::string path = output_path;
    size_t cut = path.find_last_of("\\/");
    names->assign(1, cut == std::string::npos ? path : path.substr(cut + 1));
    return 1;
}

int OutputLinksMayBeFollowed(const char*, std::string*)
{
    return 1;
}

void KeepModeAndOwnerOf(const char*, FILE*) {}
