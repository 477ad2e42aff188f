// Fuzz target: one archive unpacked on one thread and on several must give the same log,
// the same result and the same files. The input describes the archive's records (names
// built from a few components that reach one path by different spellings), or, when its
// first byte has the top bit set, is the archive itself.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/unpacking/unpacker.h"
#include "fuzz/fuzz_scratch.h"
#include "fuzz/reference_index.h"
#include "fuzz/unpack_check.h"

namespace {

const size_t kMaxRecords = 64;

// Components whose spellings collide: on Windows "a", "A", "a." and "a " are one name;
// everywhere "." and "" vanish from a path.
const char* const kComponents[] = {"a", "b", "A", "a.", "a ", ".", "", "f.txt", "F.TXT", "f.txt.", "..x", "c"};
const char kSeparators[] = {'\\', '/'};

// Records from the description: per record a byte of shape (component count, separator,
// compression), component bytes, a content byte.
std::string ArchiveFromDescription(const uint8_t* data, size_t size)
{
    std::vector<CraftFile> files;
    size_t at = 0;
    while (at < size && files.size() < kMaxRecords) {
        uint8_t shape = data[at++];
        int components = 1 + (shape & 3);
        std::string name;
        for (int c = 0; c < components && at < size; c++) {
            if (c)
                name += kSeparators[(shape >> 2) & 1];
            name += kComponents[data[at++] % (sizeof kComponents / sizeof kComponents[0])];
        }
        uint8_t fill = at < size ? data[at++] : 0;
        std::string content((size_t)(fill & 0x3F) * 37, (char)('a' + fill % 26));
        files.push_back({name, content, (shape & 0x10) != 0});
    }
    return CraftArchive(files);
}

struct Outcome {
    int result = 0;
    std::string log;
    std::set<std::string> tree;  // items, files with their content
};

Outcome UnpackWith(const std::string& work, const std::string& folder, int threads)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string out = work + "/" + folder;
    fs::remove_all(out, ec);
    fs::create_directory(out, ec);
    Outcome outcome;
    {
        ReportCapture capture;
        CurrentDirGuard in_out(out);
        outcome.result = UnpackWithThreads(threads, (work + "/in.pak").c_str());
        outcome.log = capture.log;
    }
    bool has_link = false;
    for (const std::string& item : TreeBelow(out, &has_link))
        outcome.tree.insert(item.back() == '/' ? item : item + " = " + ReadBytes(out + "/" + item));
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string archive = (data[0] & 0x80) ? std::string((const char*)data + 1, size - 1)
                                           : ArchiveFromDescription(data + 1, size - 1);
    ReferenceIndex index = ReadReferenceIndex(archive);
    if (!SmallEnoughToUnpack(index, kMaxRecords, 16ll << 20))
        return 0;
    const std::string& work = FuzzScratchFolder();
    WriteBytes(work + "/in.pak", archive);
    Outcome one = UnpackWith(work, "one", 1);
    Outcome many = UnpackWith(work, "many", 2 + (data[0] & 3));
    if (many.log != one.log)
        FuzzCheck("the log differs from one thread's:\n" + one.log + "\nagainst\n" + many.log);
    if (many.result != one.result)
        FuzzCheck("the result differs from one thread's");
    if (many.tree != one.tree) {
        std::string listing = "one thread:\n";
        for (const std::string& item : one.tree)
            listing += "  " + item.substr(0, 60) + "\n";
        listing += "several threads:\n";
        for (const std::string& item : many.tree)
            listing += "  " + item.substr(0, 60) + "\n";
        FuzzCheck("the files differ from one thread's\n" + listing);
    }
    return 0;
}
