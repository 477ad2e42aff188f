// Name conversion between the archive's code page and the ANSI code page of Windows.
#include "engine/format/name_codepage.h"

#include <windows.h>

#include "engine/format/ascii_case.h"

#include <cstdlib>
#include <cstring>
#include <vector>

static std::string g_codepage;     // as the user spelled it
static UINT g_codepage_number = 0;  // 0: no conversion

static bool StartsWithIgnoreCase(const char* text, const char* prefix)
{
    for (; *prefix; text++, prefix++) {
        if (LowerAsciiChar(*text) != *prefix)
            return false;
    }
    return true;
}

// A run of decimal digits and nothing else, as a code page number; 0 otherwise.
static UINT DigitsNumber(const char* text)
{
    if (!*text || strspn(text, "0123456789") != strlen(text) || strlen(text) > 5)
        return 0;
    return (UINT)atoi(text);
}

// The Windows number of a code page named as iconv names it: "cp1251", "CP1251",
// "windows-1251", "1251", "ibm866", "utf-8", "koi8-r", "iso-8859-5". 0 when unknown.
static UINT CodepageNumber(const char* name)
{
    static const struct {
        const char* name;
        UINT number;
    } kNamed[] = {
        {"utf-8", CP_UTF8},    {"utf8", CP_UTF8},     {"koi8-r", 20866},   {"koi8r", 20866},
        {"koi8-u", 21866},     {"koi8u", 21866},      {"us-ascii", 20127}, {"ascii", 20127},
        {"latin1", 28591},     {"shift_jis", 932},    {"sjis", 932},       {"gbk", 936},
        {"big5", 950},         {"euc-kr", 51949},     {"gb18030", 54936},
    };
    for (const auto& named : kNamed) {
        if (StartsWithIgnoreCase(name, named.name) && strlen(name) == strlen(named.name))
            return named.number;
    }
    static const struct {
        const char* prefix;
        UINT offset;
    } kPrefixed[] = {
        {"windows-", 0}, {"cp", 0}, {"ibm", 0}, {"iso-8859-", 28590}, {"iso8859-", 28590}, {"", 0},
    };
    for (const auto& prefixed : kPrefixed) {
        if (!StartsWithIgnoreCase(name, prefixed.prefix))
            continue;
        UINT number = DigitsNumber(name + strlen(prefixed.prefix));
        if (number == 0)
            continue;
        if (prefixed.offset && number > 16)
            return 0;
        return prefixed.offset + number;
    }
    return 0;
}

// Why a code page cannot carry archive names, or null when it can: every character must be
// one byte, and the bytes 0x00 to 0x7F must be the ASCII characters of the same value.
static const char* CodepageFault(UINT number)
{
    CPINFO info;
    if (!IsValidCodePage(number) || !GetCPInfo(number, &info))
        return "this system cannot convert it";
    if (info.MaxCharSize != 1)
        return "it is not a single-byte code page (its characters may take several bytes)";
    for (int byte = 0; byte < 0x80; byte++) {
        char in = (char)byte;
        wchar_t out[4];
        if (MultiByteToWideChar(number, 0, &in, 1, out, 4) != 1 || out[0] != (wchar_t)byte)
            return "its bytes 0x00 to 0x7F are not ASCII";
    }
    return nullptr;
}

int SetNameCodepage(const char* codepage, std::string* reason)
{
    if (!codepage || !codepage[0]) {
        g_codepage.clear();
        g_codepage_number = 0;
        return 1;
    }
    UINT number = CodepageNumber(codepage);
    const char* fault = number == 0 ? "this system cannot convert it" : CodepageFault(number);
    if (fault) {
        if (reason)
            *reason = fault;
        return 0;
    }
    g_codepage = codepage;
    g_codepage_number = number;
    return 1;
}

const char* NameCodepage()
{
    return g_codepage.c_str();
}

const char* DefaultNameCodepage()
{
    return "";
}

// These code pages take no conversion flags at all; the calls fail on any.
static bool TakesNoFlags(UINT codepage)
{
    return codepage == 42 || codepage == 65000 || (codepage >= 50220 && codepage <= 50229) ||
           (codepage >= 57002 && codepage <= 57011);
}

// Bytes in one code page to UTF-16; every byte must decode. 1 or 0.
static int ToWide(UINT codepage, const std::string& in, std::wstring* out)
{
    out->clear();
    if (in.empty())
        return 1;
    DWORD flags = TakesNoFlags(codepage) ? 0 : MB_ERR_INVALID_CHARS;
    int length = MultiByteToWideChar(codepage, flags, in.data(), (int)in.size(), nullptr, 0);
    if (length <= 0)
        return 0;
    std::vector<wchar_t> buffer(length);
    if (MultiByteToWideChar(codepage, flags, in.data(), (int)in.size(), buffer.data(), length) != length)
        return 0;
    out->assign(buffer.data(), length);
    return 1;
}

// UTF-16 to bytes in one code page; a character the code page lacks is a failure, never
// a default character or a look-alike ("best fit" would turn e-acute into e).
static int FromWide(UINT codepage, const std::wstring& in, std::string* out)
{
    out->clear();
    if (in.empty())
        return 1;
    bool unicode = codepage == CP_UTF8 || codepage == 54936;
    DWORD flags = TakesNoFlags(codepage) ? 0 : unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    // UTF-8 and GB18030 represent every character; the calls refuse the default-character
    // arguments for them.
    BOOL* used_default_out = unicode || TakesNoFlags(codepage) ? nullptr : &used_default;
    int length = WideCharToMultiByte(codepage, flags, in.data(), (int)in.size(), nullptr, 0, nullptr,
                                     used_default_out);
    if (length <= 0 || used_default)
        return 0;
    std::vector<char> buffer(length);
    if (WideCharToMultiByte(codepage, flags, in.data(), (int)in.size(), buffer.data(), length, nullptr,
                            used_default_out) != length ||
        used_default)
        return 0;
    out->assign(buffer.data(), length);
    return 1;
}

// The ANSI side is named by its number, not CP_ACP: where the ANSI code page is UTF-8
// the calls need the flags that UTF-8 takes.
static int Convert(UINT from, UINT to, const std::string& in, std::string* out)
{
    std::wstring wide;
    return ToWide(from, in, &wide) && FromWide(to, wide, out);
}

int HostToArchiveName(const std::string& host, std::string* archive)
{
    if (g_codepage_number == 0) {
        *archive = host;
        return 1;
    }
    return Convert(GetACP(), g_codepage_number, host, archive);
}

int ArchiveToHostName(const std::string& archive, std::string* host)
{
    if (g_codepage_number == 0) {
        *host = archive;
        return 1;
    }
    return Convert(g_codepage_number, GetACP(), archive, host);
}

unsigned HostCharCodePoint(const std::string& text)
{
    wchar_t wide[2];
    if (text.empty() || text.size() > 2)
        return 0;
    int got = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), wide, 2);
    return got == 1 ? (unsigned)wide[0] : 0;
}
