// pak list for scripts: patterns, bare names, JSON, several archives; the protected flag.
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "support/test_support.h"

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const std::vector<CraftFile> kFiles = {
    {"data\\readme.txt", "read me", true},
    {"data\\music\\a.ogg", "ogg a", false},
    {"data\\music\\b.ogg", "ogg b", false},
};

TEST(ListScriptTest, NamesWithPatternsAndFolders)
{
    TempDir dir;
    WriteBytes(dir.Sub("game.pak"), CraftArchive(kFiles));
    PakRun all = RunPak({"list", "--names", "game.pak"}, dir.path);
    EXPECT_EQ(all.exit_code, 0);
    EXPECT_EQ(all.out, HostLines("data\\readme.txt\ndata\\music\\a.ogg\ndata\\music\\b.ogg\n"));
    EXPECT_EQ(all.err, "");

    // A folder's name takes what lies under it; '*' and '?' as in unpack.
    PakRun music = RunPak({"list", "--names", "game.pak", "DATA/music/"}, dir.path);
    EXPECT_EQ(music.out, HostLines("data\\music\\a.ogg\ndata\\music\\b.ogg\n"));
    PakRun one = RunPak({"list", "--names", "game.pak", "*?.txt"}, dir.path);
    EXPECT_EQ(one.out, HostLines("data\\readme.txt\n"));

    PakRun missing = RunPak({"list", "--names", "game.pak", "*.wav", "*.txt"}, dir.path);
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, HostLines("data\\readme.txt\n"));
    EXPECT_EQ(missing.err, HostLines("pak: no entry of archive 'game.pak' matches the pattern '*.wav'\n"));
}

TEST(ListScriptTest, JsonHoldsHeaderAndEntries)
{
    TempDir dir;
    // A quote, a backslash, a control byte and a byte that is not UTF-8 all stay valid JSON.
    std::vector<CraftRecord> records = {{1, 28, 250, 1000, "d\\a\"b.txt"}, {0, 278, 100, 100, "d\\\x01\xe9.ogg"}};
    std::string bytes = CraftArchiveFromRecords(records, std::string(350, 'z'));
    WriteBytes(dir.Sub("game.pak"), bytes);
    ArchiveView view = ReadArchive(bytes);
    // Kept raw, the byte 0xe9 reaches the JSON as it is, not as the cp1251 letter it would be.
    PakRun run = RunPak({"list", "--json", "--name-codepage", "raw", "game.pak"}, dir.path);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "{\"archive\":\"game.pak\",\"version\":2,\"length\":" + std::to_string(bytes.size()) +
                           ",\"files\":2,\"fat_offset\":378,\"fat_packed_size\":" +
                           std::to_string(view.header.fat_packed_size) + ",\"fat_size\":51"  // (9 + 17) + (8 + 17)
                           ",\"fat_checksum\":" +
                           std::to_string(view.header.fat_checksum) + ",\"protection_word\":" +
                           std::to_string(view.header.protection_word) +
                           ",\"protected\":true,\"entries\":["
                           "{\"name\":\"d\\\\a\\\"b.txt\",\"method\":\"compressed\",\"offset\":28,\"size\":1000,"
                           "\"stored_size\":250},"
                           "{\"name\":\"d\\\\\\u0001\\u00e9.ogg\",\"method\":\"stored\",\"offset\":278,\"size\":100,"
                           "\"stored_size\":100}]}" +
                           std::string(kPakLineEnd));
}

TEST(ListScriptTest, ProtectedArchivesAreTold)
{
    TempDir dir;
    WriteSampleFolder(dir.Sub("Data"));
    ASSERT_EQ(RunPak({"pack", "Data", "open.pak"}, dir.path).exit_code, 0);
    ASSERT_EQ(RunPak({"pack", "--password-env", "PW", "Data", "locked.pak"}, dir.path, {{"PW", "key"}}).exit_code, 0);
    EXPECT_TRUE(Contains(RunPak({"list", "open.pak"}, dir.path).out, HostLines("\nprotected: no\n")));
    EXPECT_TRUE(Contains(RunPak({"list", "locked.pak"}, dir.path).out,
                         HostLines("\nprotected: yes (packed with a password)\n")));
    EXPECT_TRUE(Contains(RunPak({"list", "--json", "open.pak"}, dir.path).out, "\"protected\":false,"));
    PakRun verify = RunPak({"verify", "-q", "open.pak", "locked.pak"}, dir.path);
    EXPECT_EQ(verify.exit_code, 0);
    EXPECT_EQ(verify.err,
              HostLines("pak: the password of archive 'locked.pak' was not checked (no password option given)\n"));
}

#ifndef _WIN32
// Strict UTF-8 (RFC 3629): no overlong form, no surrogate, nothing past U+10FFFF.
bool IsStrictUtf8(const std::string& text)
{
    const unsigned char* p = (const unsigned char*)text.data();
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned c = p[i];
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || i + length > n)
            return false;
        unsigned long value = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; k++) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (p[i + k] & 0x3F);
        }
        static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if ((length > 1 && value < kLeast[length]) || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Every JSON document is valid UTF-8, whatever bytes the names hold: sequences that are
// not valid UTF-8 become the code points U+0080 to U+00FF of their bytes, valid ones stay.
TEST(ListScriptTest, JsonIsValidUtf8ForEveryName)
{
    struct Case {
        const char* bytes;
        const char* json;  // how the archive's name shows in the document
    };
    const Case kCases[] = {
        {"\xc3\xa9", "\xc3\xa9"},                                      // U+00E9
        {"\xe0\xa0\x80", "\xe0\xa0\x80"},                              // U+0800, the least of three bytes
        {"\xed\x9f\xbf", "\xed\x9f\xbf"},                              // U+D7FF, below the surrogates
        {"\xee\x80\x80", "\xee\x80\x80"},                              // U+E000, above them
        {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},                      // U+10000
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},                      // U+10FFFF, the last
        {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},                     // U+D800, a surrogate
        {"\xed\xbf\xbf", "\\u00ed\\u00bf\\u00bf"},                     // U+DFFF
        {"\xc0\xaf", "\\u00c0\\u00af"},                                // '/' in two bytes
        {"\xc1\xbf", "\\u00c1\\u00bf"},                                // overlong
        {"\xe0\x80\xaf", "\\u00e0\\u0080\\u00af"},                     // '/' in three bytes
        {"\xe0\x9f\xbf", "\\u00e0\\u009f\\u00bf"},                     // U+07FF in three bytes
        {"\xf0\x80\x80\xaf", "\\u00f0\\u0080\\u0080\\u00af"},          // '/' in four bytes
        {"\xf0\x8f\xbf\xbf", "\\u00f0\\u008f\\u00bf\\u00bf"},          // U+FFFF in four bytes
        {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},          // U+110000
        {"\xf5\x80\x80\x80", "\\u00f5\\u0080\\u0080\\u0080"},          // past any code point
        {"\xf8\x88\x80\x80\x80", "\\u00f8\\u0088\\u0080\\u0080\\u0080"},  // five bytes
        {"\xe2\x82", "\\u00e2\\u0082"},                                // cut short
        {"\xa9", "\\u00a9"},                                           // a trail byte alone
    };
    TempDir dir;
    for (const Case& c : kCases) {
        std::string name = std::string("x") + c.bytes + "y";
        // The archive's name is the host's own bytes, shown as given.
        std::string archive = name + ".pak";
        WriteBytes(dir.Sub(archive), CraftArchive({{"d\\" + name + ".txt", "text", true}}));
        PakRun run = RunPak({"list", "--json", archive}, dir.path);
        EXPECT_EQ(run.exit_code, 0) << c.json << ": " << run.err;
        EXPECT_TRUE(IsStrictUtf8(run.out)) << c.json << ": " << run.out;
        EXPECT_EQ(run.out.find(std::string("{\"archive\":\"x") + c.json + "y.pak\","), 0u) << c.json << ": " << run.out;
    }
}

#endif

// Several archives: each in turn; the exit code is the worst of them.
TEST(ListScriptTest, SeveralArchivesAndTheWorstExitCode)
{
    TempDir dir;
    WriteBytes(dir.Sub("a.pak"), CraftArchive({{"a\\one.txt", "1", true}}));
    WriteBytes(dir.Sub("b.PAK"), CraftArchive({{"b\\two.txt", "2", false}}));
    WriteBytes(dir.Sub("junk.pak"), "junk");

    PakRun both = RunPak({"list", "--names", "a.pak", "b.PAK"}, dir.path);
    EXPECT_EQ(both.exit_code, 0);
    EXPECT_EQ(both.out, HostLines("a\\one.txt\nb\\two.txt\n"));
    PakRun json = RunPak({"list", "--json", "a.pak", "b.PAK"}, dir.path);
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(json.out.find("{\"archive\":\"a.pak\","), 0u) << json.out;
    EXPECT_NE(json.out.find(std::string(kPakLineEnd) + "{\"archive\":\"b.PAK\","), std::string::npos) << json.out;

    PakRun worst = RunPak({"list", "--names", "junk.pak", "a.pak", "missing.pak"}, dir.path);
    EXPECT_EQ(worst.exit_code, 1);
    EXPECT_EQ(worst.out, HostLines("a\\one.txt\n"));
    EXPECT_TRUE(Contains(worst.err, "pak: cannot read archive 'junk.pak': not a PAK archive")) << worst.err;
    EXPECT_TRUE(Contains(worst.err, "pak: cannot open archive 'missing.pak': ")) << worst.err;

    PakRun verify = RunPak({"verify", "-q", "a.pak", "junk.pak", "b.PAK"}, dir.path);
    EXPECT_EQ(verify.exit_code, 1);
    EXPECT_TRUE(Contains(verify.err, "pak: cannot read archive 'junk.pak'")) << verify.err;
    EXPECT_EQ(RunPak({"verify", "-q", "a.pak", "b.PAK"}, dir.path).exit_code, 0);
}

}  // namespace
