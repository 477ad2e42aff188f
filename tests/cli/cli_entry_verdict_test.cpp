// One verdict per entry: unpack writes an entry exactly when verify passes it and cat prints
// it, with the same bytes, and all three give the same reason for a bad one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

const int32_t kData = 28;  // where the data region starts: right after a version-2 header

// One archive of one entry, made byte by byte: its record and the bytes after the header.
struct VerdictCase {
    const char* label;
    std::string name;
    uint32_t flags;
    int32_t ofs;
    int32_t szc;
    int32_t sz;
    std::string data;    // the data region
    bool sound;
    std::string bytes;   // the file's bytes, when sound
    std::string reason;  // why not, when not
};

// The rest of the line after marker and then after the first "': " that follows (when
// quoted_first), without its line end; "" when the marker is not in text.
std::string ReasonAfter(const std::string& text, const std::string& marker, bool quoted_first)
{
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return "";
    at += marker.size();
    if (quoted_first) {
        size_t quote = text.find("': ", at);
        if (quote == std::string::npos)
            return "";
        at = quote + 3;
    }
    size_t end = text.find('\n', at);
    std::string reason = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!reason.empty() && reason.back() == '\r')
        reason.pop_back();
    return reason;
}

// "data\x.bin" as the host path an unpack writes under out/.
std::string HostName(const std::string& name)
{
    std::string host = name;
    for (char& c : host)
        if (c == '\\')
            c = '/';
    return host;
}

TEST(EntryVerdictTest, UnpackVerifyAndCatAgreeOnEverySoundAndDamagedEntry)
{
    const std::string text = "level text level text";  // 21 bytes
    const std::string z = ZlibCompress(text);
    const int32_t zn = (int32_t)z.size();
    std::string bad_sum = z;
    bad_sum[z.size() - 1] ^= 0x40;  // the last byte of the stream's Adler-32
    const std::string file = "data\\x.bin";
    const VerdictCase cases[] = {
        {"stored", file, 0, kData, 5, 5, "hello", true, "hello", ""},
        {"compressed", file, 1, kData, zn, 21, z, true, text, ""},
        {"compressed, bytes after the stream's end", file, 1, kData, zn + 4, 21, z + "tail", true, text, ""},
        {"empty, with a stored size and the compressed flag", file, 1, kData, 3, 0, "abc", true, "", ""},
        {"empty, past the archive's end", file, 0, 1 << 20, 0, 0, "", true, "", ""},
        {"stored, stored size other than its size", file, 0, kData, 5, 3, "hello", true, "hello", ""},
        {"stored, flags with other bits set", file, 0xFFFFFFFEu, kData, 5, 5, "hello", true, "hello", ""},
        {"compressed, flags with other bits set", file, 0x80000001u, kData, zn, 21, z, true, text, ""},
        {"empty, before the archive's start", file, 0, -1, 0, 0, "", false, "", "data lies outside the archive"},
        {"before the archive's start", file, 0, -4, 5, 5, "hello", false, "", "data lies outside the archive"},
        {"past the archive's end", file, 0, kData, 1 << 20, 5, "hello", false, "", "data lies outside the archive"},
        {"stored size 0 for data", file, 0, kData, 0, 5, "hello", false, "", "data lies outside the archive"},
        {"negative size", file, 0, kData, 5, -5, "hello", false, "", "size field is negative"},
        {"negative stored size", file, 0, kData, -5, 5, "hello", false, "", "stored size field is negative"},
        {"empty, negative stored size", file, 0, kData, -1, 0, "", true, "", ""},
        {"a size no stream of its stored size gives", file, 1, kData, 2, 1000000, "xx", false, "",
         "does not inflate to its size"},
        {"compressed, inflates short", file, 1, kData, zn, 22, z, false, "", "inflates to 21 bytes, not 22"},
        {"compressed, inflates long", file, 1, kData, zn, 20, z, false, "", "inflates to 21 bytes, not 20"},
        {"compressed, checksum cut off", file, 1, kData, zn - 4, 21, z, false, "",
         "is cut short after 21 of 21 bytes"},
        {"compressed, damaged", file, 1, kData, zn, 21, bad_sum, false, "",
         "its zlib data is damaged (incorrect data check)"},
        {"a name that climbs out", "..\\evil.txt", 0, kData, 5, 5, "hello", false, "", "unsafe name"},
        {"an absolute name", "\\evil.txt", 0, kData, 5, 5, "hello", false, "", "unsafe name"},
        {"a name that is a folder", "data\\", 0, kData, 5, 5, "hello", false, "", "name is a folder, not a file"},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        WriteBytes(dir.Sub("a.pak"), CraftArchiveFromRecords({{c.flags, c.ofs, c.szc, c.sz, c.name}}, c.data));

        PakRun unpack = RunPak({"unpack", "-q", "a.pak", "out"}, dir.path);
        PakRun verify = RunPak({"verify", "a.pak"}, dir.path);
        PakRun cat = RunPak({"cat", "a.pak", "*"}, dir.path);
        std::string written = dir.Sub("out/" + HostName(c.name));

        // add and delete judge the entries they keep by the same check: every archive that
        // verify passes takes an addition, keeping the entry as unpack writes it; and any
        // entry, however bad, can be replaced (and then deleted).
        if (c.name == file) {
            WriteBytes(dir.Sub("extra.txt"), "an extra file");
            WriteBytes(dir.Sub("b.pak"), ReadBytes(dir.Sub("a.pak")));
            PakRun add = RunPak({"add", "-q", "b.pak", "extra.txt"}, dir.path);
            if (c.sound) {
                EXPECT_EQ(add.exit_code, 0) << add.err;
                EXPECT_EQ(RunPak({"verify", "b.pak"}, dir.path).exit_code, 0);
                EXPECT_EQ(RunPak({"unpack", "-q", "b.pak", "b"}, dir.path).exit_code, 0);
                EXPECT_TRUE(ReadBytes(dir.Sub("b/" + HostName(c.name))) == c.bytes);
                EXPECT_EQ(RunPak({"delete", "-q", "b.pak", "extra.txt"}, dir.path).exit_code, 0);
            }
            PakRun replace = RunPak({"add", "-q", "--as", "data/x.bin", "a.pak", "extra.txt"}, dir.path);
            EXPECT_EQ(replace.exit_code, 0) << replace.err;
            EXPECT_EQ(RunPak({"cat", "a.pak", "data/x.bin"}, dir.path).out, "an extra file");
            WriteBytes(dir.Sub("a.pak"), CraftArchiveFromRecords({{c.flags, c.ofs, c.szc, c.sz, c.name}}, c.data));
        }

        EXPECT_EQ(unpack.exit_code, c.sound ? 0 : 1) << unpack.err;
        EXPECT_EQ(verify.exit_code, c.sound ? 0 : 1) << verify.out << verify.err;
        EXPECT_EQ(cat.exit_code, c.sound ? 0 : 1) << cat.err;
        if (c.sound) {
            EXPECT_TRUE(FileExists(written) && ReadBytes(written) == c.bytes);
            EXPECT_TRUE(cat.out == c.bytes) << cat.out.size();
            EXPECT_EQ(cat.err, "");
            continue;
        }
        EXPECT_FALSE(FileExists(written) && !FolderExists(written));
        EXPECT_EQ(cat.out, "");
        EXPECT_EQ(ReasonAfter(unpack.err, "pak: cannot unpack '", true), c.reason) << unpack.err;
        EXPECT_EQ(ReasonAfter(verify.out + verify.err, "  .....  BAD: ", false), c.reason) << verify.out << verify.err;
        EXPECT_EQ(ReasonAfter(cat.err, "pak: cannot read entry '", true), c.reason) << cat.err;
    }
}

}  // namespace
