// The engine's own cp1251 table: against the system's iconv byte for byte, on malformed
// UTF-8, and as the name conversion of a UTF-8 or C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "engine/format/name_codepage.h"
#include "engine/format/name_codepage_cp1251.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

#ifndef _WIN32
// The whole of in through iconv from from_code to to_code; 0 when iconv refuses any of it
// (or cannot convert between the two at all, then *usable is 0).
int IconvAll(const char* to_code, const char* from_code, const std::string& in, std::string* out, int* usable)
{
    iconv_t cd = iconv_open(to_code, from_code);
    *usable = cd != (iconv_t)-1;
    if (!*usable)
        return 0;
    std::vector<char> buffer(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = buffer.data();
    size_t dst_left = buffer.size();
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    if (rc != (size_t)-1)
        rc = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    iconv_close(cd);
    if (rc != 0 || src_left != 0)
        return 0;
    out->assign(buffer.data(), buffer.size() - dst_left);
    return 1;
}

// Every byte alone, and every character of the Basic Multilingual Plane that UTF-8 can
// spell (surrogates left out), give what glibc's own CP1251 converter gives.
TEST(Cp1251Table, EqualsTheSystemsConverter)
{
    int usable = 0;
    std::string probe;
    IconvAll("UTF-8", "CP1251", "a", &probe, &usable);
    if (!usable)
        GTEST_SKIP() << "this system's iconv has no CP1251 to compare with";

    for (int byte = 0; byte < 256; byte++) {
        std::string in(1, (char)byte), ours, theirs;
        int ours_ok = Cp1251ToUtf8(in, &ours);
        int theirs_ok = IconvAll("UTF-8", "CP1251", in, &theirs, &usable);
        EXPECT_EQ(ours_ok, theirs_ok) << "byte " << byte;
        if (ours_ok && theirs_ok) {
            EXPECT_EQ(ours, theirs) << "byte " << byte;
        }
    }
    int accepted = 0;
    for (unsigned code = 1; code < 0x10000; code++) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        std::string utf8;
        if (code < 0x80) {
            utf8 = std::string(1, (char)code);
        } else if (code < 0x800) {
            utf8 = {(char)(0xC0 | code >> 6), (char)(0x80 | (code & 0x3F))};
        } else {
            utf8 = {(char)(0xE0 | code >> 12), (char)(0x80 | (code >> 6 & 0x3F)), (char)(0x80 | (code & 0x3F))};
        }
        std::string ours, theirs;
        int ours_ok = Utf8ToCp1251(utf8, &ours);
        int theirs_ok = IconvAll("CP1251", "UTF-8", utf8, &theirs, &usable);
        ASSERT_EQ(ours_ok, theirs_ok) << "U+" << std::hex << code;
        if (ours_ok) {
            EXPECT_EQ(ours, theirs) << "U+" << std::hex << code;
            accepted++;
        }
    }
    EXPECT_EQ(accepted, 254);  // ASCII after NUL and the upper half but 0x98
}
#endif

// Text that is not well-formed UTF-8 never becomes a name: an overlong form could smuggle
// a '/' or '\' or an ASCII letter past the checks made on the converted name.
TEST(Cp1251Table, MalformedUtf8IsRefused)
{
    const char* const cases[] = {
        "\xC0\xAF",          // '/' in two bytes
        "\xC1\x9C",          // '\' in two bytes
        "\xE0\x80\xAF",      // '/' in three bytes
        "\xE0\x90\x90",      // U+0410 (А) in three bytes
        "\xD0",              // a lead byte cut off
        "\xE2\x80",          // a three-byte form cut off
        "\x90",              // a continuation byte alone
        "\xD0\x41",          // a lead byte followed by ASCII
        "\xED\xA0\x80",      // a surrogate
        "\xF0\x9F\x98\x80",  // a character past the BMP
        "\xFF",
    };
    for (const char* text : cases) {
        std::string out;
        EXPECT_EQ(Utf8ToCp1251(std::string("a") + text + "b", &out), 0) << text;
#ifndef _WIN32
        int usable = 0;
        std::string theirs;
        int theirs_ok = IconvAll("CP1251", "UTF-8", std::string("a") + text + "b", &theirs, &usable);
        if (usable) {
            EXPECT_EQ(theirs_ok, 0) << text << ": iconv accepts what the table refuses";
        }
#endif
    }
}

TEST(Cp1251Table, CodePageNames)
{
    for (const char* name : {"cp1251", "CP1251", "Cp1251", "1251", "windows-1251", "WINDOWS-1251"})
        EXPECT_EQ(IsCp1251Name(name), 1) << name;
    for (const char* name : {"cp1252", "cp125", "cp12511", "windows1251", "koi8-r", "", "1251 "})
        EXPECT_EQ(IsCp1251Name(name), 0) << name;
    EXPECT_EQ(IsCp1251Name(nullptr), 0);
}

#ifndef _WIN32
// Names through the engine's conversion with cp1251 set, under the C locale (whose names
// are taken as UTF-8) and under C.UTF-8, both ways, in a table: (host UTF-8, archive bytes).
TEST(Cp1251Table, NamesRoundTripUnderUtf8AndCLocales)
{
    struct Case {
        const char* host;
        const char* archive;
    };
    const Case cases[] = {
        {"data/readme.txt", "data/readme.txt"},
        {"\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5/\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB.txt",  // Данные/Файл.txt
         "\xC4\xE0\xED\xED\xFB\xE5/\xD4\xE0\xE9\xEB.txt"},
        {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xD1\x91\xD0\xB6", "\xA8\xEB\xEA\xE0 \xB8\xE6"},        // Ёлка ёж
        {"\xD2\x90\xD2\x91 \xD0\x84\xD1\x94 \xD0\x87\xD1\x97", "\xA5\xB4 \xAA\xBA \xAF\xBF"},      // Ґґ Єє Її
        {"\xE2\x84\x96" "5 \xE2\x82\xAC \xE2\x84\xA2 \xC2\xAB\xC2\xBB", "\xB9" "5 \x88 \x99 \xAB\xBB"},  // №5 € ™ «»
        {"\xD0\x82\xD1\x92\xD0\x8F\xD1\x9F\xC2\xA0", "\x80\x90\x8F\x9F\xA0"},                     // Ђђ Џџ nbsp
    };
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    for (const char* locale : {"C", "C.UTF-8"}) {
        if (!setlocale(LC_CTYPE, locale))
            continue;
        ASSERT_EQ(SetNameCodepage("cp1251"), 1) << locale;
        for (const Case& c : cases) {
            std::string archive, host;
            ASSERT_EQ(HostToArchiveName(c.host, &archive), 1) << locale << ": " << c.host;
            EXPECT_EQ(archive, c.archive) << locale << ": " << c.host;
            ASSERT_EQ(ArchiveToHostName(c.archive, &host), 1) << locale << ": " << c.host;
            EXPECT_EQ(host, c.host) << locale;
        }
        // What the code page lacks fails the name, both ways.
        std::string out;
        EXPECT_EQ(HostToArchiveName("\xE4\xB8\xAD.txt", &out), 0) << locale;  // 中 in a name
        EXPECT_EQ(ArchiveToHostName("bad\x98.txt", &out), 0) << locale;
    }
    SetNameCodepage(nullptr);
    setlocale(LC_CTYPE, saved.c_str());
}
#endif

}  // namespace
