// One verdict for every name: a pack of a folder, pak add (by the typed path and by --as),
// verify and unpack of an archive that holds it all accept a name or all refuse it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const bool kWindows = true;
#else
const bool kWindows = false;
#endif

struct NameCase {
    std::string label;
    // The host path from the folder the commands run in: the packed folder first.
    std::vector<std::string> components;
    // How a pack spells it in an archive; empty when no archive name stands for it (a
    // backslash inside a host name reads as a separator there).
    std::string archive;
    bool posix_ok;
    bool windows_ok;
    bool posix_only;  // the host path cannot even be typed on Windows
};

std::string Joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : separator) + part;
    return joined;
}

// Creates the file at the case's host path below dir; false when this host cannot hold
// a file of that name as it is spelled.
bool MakeCaseFile(const std::string& dir, const NameCase& c)
{
    for (const std::string& part : c.components) {
        if (part == ".." || (kWindows && !part.empty() && part.back() == '.'))
            return false;
    }
    if (kWindows && !c.windows_ok)
        return false;
    std::error_code error;
    fs::path path = fs::u8path(dir);
    for (size_t i = 0; i + 1 < c.components.size(); i++)
        path /= c.components[i];
    fs::create_directories(path, error);
    if (error)
        return false;
    WriteBytes((path / c.components.back()).string(), "some bytes");
    return FileExists((path / c.components.back()).string());
}

}  // namespace

TEST(NameRulesTest, OneVerdictAcrossPackAddVerifyAndUnpack)
{
    const NameCase cases[] = {
        {"a plain name", {"data", "sub", "ok.txt"}, "data\\sub\\ok.txt", true, true, false},
        {"DEL", {"data", "del\x7f.txt"}, "data\\del\x7f.txt", true, true, false},
        {"a bell", {"data", "bell\a.txt"}, "data\\bell\a.txt", false, false, false},
        {"an escape sequence", {"data", "esc\x1b[1A.txt"}, "data\\esc\x1b[1a.txt", false, false, false},
        {"a tab", {"data", "tab\t.txt"}, "data\\tab\t.txt", false, false, false},
        {"a line end", {"data", "line\r\nend.txt"}, "data\\line\r\nend.txt", false, false, false},
        {"a control byte in the packed folder", {"r\x01", "x.txt"}, "r\x01\\x.txt", false, false, false},
        {"the packed folder is a drive", {"c:", "x.txt"}, "c:\\x.txt", false, false, true},
        {"a colon", {"data", "a:b.txt"}, "data\\a:b.txt", true, false, false},
        {"a sub-folder that looks like a drive", {"data", "c:", "x.txt"}, "data\\c:\\x.txt", true, false, false},
        {"a device", {"data", "aux.txt"}, "data\\aux.txt", true, false, false},
        {"a device without extension", {"data", "con"}, "data\\con", true, false, false},
        {"the packed folder is a device", {"com1", "x.txt"}, "com1\\x.txt", true, false, false},
        {"a '..' part", {"data", "..", "x.txt"}, "data\\..\\x.txt", false, false, false},
        {"a trailing dot", {"data", "x.txt."}, "data\\x.txt.", true, true, false},
        {"a folder of dots", {"data", "dots...", "y.txt"}, "data\\dots...\\y.txt", true, false, false},
        {"a folder that ends in a space", {"data", "sp ", "y.txt"}, "data\\sp \\y.txt", true, false, false},
        {"a backslash in a file name", {"data", "a\\b.txt"}, "", false, false, true},
        {"a backslash in the packed folder's name", {"a\\b", "x.txt"}, "", false, false, true},
    };
    for (const NameCase& c : cases) {
        if (kWindows && c.posix_only)
            continue;
        SCOPED_TRACE(c.label);
        const bool ok = kWindows ? c.windows_ok : c.posix_ok;
        const int expected_exit = ok ? 0 : 1;
        TempDir dir;
        WriteBytes(dir.Sub("base/keep.txt"), "kept");
        ASSERT_EQ(RunPak({"pack", "-q", "base", "base.pak"}, dir.path).exit_code, 0);
        WriteBytes(dir.Sub("src.txt"), "some bytes");

        // The scan, and pak add by the typed path, where this host can hold the file.
        if (MakeCaseFile(dir.path, c)) {
            PakRun pack = RunPak({"pack", "-q", c.components[0], "scan.pak"}, dir.path);
            EXPECT_EQ(pack.exit_code, expected_exit) << "pack: " << pack.err;
            if (ok && pack.exit_code == 0) {
                ArchiveView view = ReadArchive(ReadBytes(dir.Sub("scan.pak")));
                ASSERT_TRUE(view.ok);
                ASSERT_EQ(view.records.size(), 1u);
                EXPECT_EQ(view.records[0].name, c.archive);
                EXPECT_EQ(RunPak({"verify", "-q", "scan.pak"}, dir.path).exit_code, 0);
            }
            fs::copy_file(fs::u8path(dir.Sub("base.pak")), fs::u8path(dir.Sub("typed.pak")));
            PakRun add = RunPak({"add", "-q", "typed.pak", Joined(c.components, "/")}, dir.path);
            EXPECT_EQ(add.exit_code, expected_exit) << "add: " << add.err;
            if (ok) {
                EXPECT_EQ(RunPak({"verify", "-q", "typed.pak"}, dir.path).exit_code, 0);
            }
        }

        // pak add --as, whatever the host holds.
        PakRun as = RunPak({"add", "-q", "--as", Joined(c.components, "/"), "base.pak", "src.txt"}, dir.path);
        EXPECT_EQ(as.exit_code, expected_exit) << "add --as: " << as.err;
        if (ok) {
            EXPECT_EQ(RunPak({"verify", "-q", "base.pak"}, dir.path).exit_code, 0);
        }

        // The entry check (verify) and the unpack of an archive that holds the name.
        if (c.archive.empty())
            continue;
        WriteBytes(dir.Sub("made.pak"), CraftArchive({{c.archive, "some bytes", false}}));
        PakRun verify = RunPak({"verify", "made.pak"}, dir.path);
        EXPECT_EQ(verify.exit_code, expected_exit) << "verify: " << verify.out << verify.err;
        if (!ok) {
            EXPECT_TRUE(Contains(verify.out + verify.err, "unsafe name")) << verify.out << verify.err;
        }
        PakRun unpack = RunPak({"unpack", "-q", "made.pak", "out"}, dir.path);
        EXPECT_EQ(unpack.exit_code, expected_exit) << "unpack: " << unpack.err;
        std::vector<std::string> tree;
        if (FolderExists(dir.Sub("out")))
            tree = ListTree(dir.Sub("out"));
        size_t files = 0;
        for (const std::string& item : tree)
            files += item.back() != '/';
        EXPECT_EQ(files, ok ? 1u : 0u);
    }
}
