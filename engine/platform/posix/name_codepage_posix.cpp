// Name conversion between the archive's code page and the host's encoding: cp1251 to and
// from UTF-8 through the engine's own table, everything else with iconv.
#include "engine/format/name_codepage.h"
#include "engine/format/name_codepage_cp1251.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

static std::string g_codepage;       // as the user spelled it
static std::string g_iconv_codepage; // as iconv knows it

// "cp1251", "CP1251", "windows-1251" and "1251" all name the same code page.
static std::string IconvName(const char* codepage)
{
    std::string name = codepage;
    bool digits = !name.empty();
    for (char c : name)
        digits = digits && isdigit((unsigned char)c);
    if (digits)
        return "CP" + name;
    return name;
}

// Host file names are in the locale's encoding; the C locale says ASCII, where names
// on Linux are in practice UTF-8.
static std::string HostEncoding()
{
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || !codeset[0] || strcmp(codeset, "ANSI_X3.4-1968") == 0 || strcmp(codeset, "ASCII") == 0)
        return "UTF-8";
    return codeset;
}

// cp1251 names under a UTF-8 host (the C locale included) take the engine's table, so that
// a system without iconv's converter modules (a minimal machine, a rescue image) still
// reads and writes the default code page.
static int UsesBuiltinTable(const std::string& iconv_codepage)
{
    if (!IsCp1251Name(iconv_codepage.c_str()))
        return 0;
    std::string host = HostEncoding();
    return host == "UTF-8" || host == "utf-8" || host == "UTF8" || host == "utf8";
}

// One conversion descriptor kept open for the next name: opening one costs more than
// converting a name. Each thread has its own, since a descriptor holds a state.
struct CachedConverter {
    std::string from_code;
    std::string to_code;
    iconv_t cd = (iconv_t)-1;
    ~CachedConverter()
    {
        if (cd != (iconv_t)-1)
            iconv_close(cd);
    }
};

static thread_local CachedConverter t_to_archive;
static thread_local CachedConverter t_to_host;

// The descriptor from from_code to to_code in its initial state, or (iconv_t)-1.
static iconv_t OpenConverter(CachedConverter* cached, const std::string& from_code, const std::string& to_code)
{
    if (cached->cd != (iconv_t)-1 && cached->from_code == from_code && cached->to_code == to_code) {
        iconv(cached->cd, nullptr, nullptr, nullptr, nullptr);
        return cached->cd;
    }
    if (cached->cd != (iconv_t)-1)
        iconv_close(cached->cd);
    cached->cd = iconv_open(to_code.c_str(), from_code.c_str());
    cached->from_code = from_code;
    cached->to_code = to_code;
    return cached->cd;
}

static int IsAscii(const std::string& text)
{
    for (char c : text)
        if ((unsigned char)c >= 0x80)
            return 0;
    return 1;
}

static int Convert(CachedConverter* cached, const std::string& from_code, const std::string& to_code,
                   const std::string& in, std::string* out)
{
    iconv_t cd = OpenConverter(cached, from_code, to_code);
    if (cd == (iconv_t)-1)
        return 0;
    std::vector<char> buffer(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = buffer.data();
    size_t dst_left = buffer.size();
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    if (rc != (size_t)-1)
        rc = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    // iconv counts characters it replaced instead of failing in rc: any is a failure.
    if (rc != 0 || src_left != 0)
        return 0;
    out->assign(buffer.data(), buffer.size() - dst_left);
    return 1;
}

// Converts one byte alone, from a fresh state, flushing what the converter holds back.
// The number of characters it gave (each four bytes of UTF-32, the first in *first); -1
// when the byte is no whole character (a lead byte waiting for more), -2 when the code
// page has no character for it.
static int ConvertOneByte(iconv_t cd, unsigned char byte, uint32_t* first)
{
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = (char)byte;
    char out[64];
    char* src = &in;
    size_t src_left = 1;
    char* dst = out;
    size_t dst_left = sizeof out;
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    if (rc == (size_t)-1)
        return errno == EILSEQ ? -2 : -1;
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == (size_t)-1 || src_left != 0)
        return -1;
    size_t produced = sizeof out - dst_left;
    if (produced >= 4)
        *first = (uint32_t)(unsigned char)out[0] | (uint32_t)(unsigned char)out[1] << 8 |
                 (uint32_t)(unsigned char)out[2] << 16 | (uint32_t)(unsigned char)out[3] << 24;
    return (int)(produced / 4);
}

// Why a code page cannot carry archive names, or null when it can: every byte must be one
// character alone (or none, for a byte the code page leaves undefined), and the bytes
// 0x00 to 0x7F must be the ASCII characters of the same value.
static const char* CodepageFault(const std::string& iconv_name)
{
    iconv_t cd = iconv_open("UTF-32LE", iconv_name.c_str());
    if (cd == (iconv_t)-1)
        return "this system cannot convert it";
    int multi_byte = 0;
    int ascii = 1;
    for (int byte = 0; byte < 256; byte++) {
        uint32_t code = 0;
        int characters = ConvertOneByte(cd, (unsigned char)byte, &code);
        if (characters == -1 || characters == 0 || characters > 1)
            multi_byte = 1;
        else if (byte < 0x80 && (characters != 1 || code != (uint32_t)byte))
            ascii = 0;
    }
    const char* fault = multi_byte ? "it is not a single-byte code page (its characters may take several bytes)"
                        : !ascii   ? "its bytes 0x00 to 0x7F are not ASCII"
                                   : nullptr;
    iconv_close(cd);
    return fault;
}

int SetNameCodepage(const char* codepage, std::string* reason)
{
    if (!codepage || !codepage[0]) {
        g_codepage.clear();
        g_iconv_codepage.clear();
        return 1;
    }
    std::string name = IconvName(codepage);
    if (UsesBuiltinTable(name)) {
        g_codepage = codepage;
        g_iconv_codepage = name;
        return 1;
    }
    const char* fault = CodepageFault(name);
    iconv_t cd = fault ? (iconv_t)-1 : iconv_open(name.c_str(), HostEncoding().c_str());
    if (!fault && cd == (iconv_t)-1)
        fault = "this system cannot convert it from the locale's encoding";
    if (fault) {
        if (reason)
            *reason = fault;
        return 0;
    }
    iconv_close(cd);
    g_codepage = codepage;
    g_iconv_codepage = name;
    return 1;
}

const char* NameCodepage()
{
    return g_codepage.c_str();
}

const char* DefaultNameCodepage()
{
    return "cp1251";
}

int HostToArchiveName(const std::string& host, std::string* archive)
{
    // Both sides spell ASCII as ASCII: the code page is checked for it when it is set, and
    // every locale's encoding does.
    if (g_iconv_codepage.empty() || IsAscii(host)) {
        *archive = host;
        return 1;
    }
    if (UsesBuiltinTable(g_iconv_codepage))
        return Utf8ToCp1251(host, archive);
    return Convert(&t_to_archive, HostEncoding(), g_iconv_codepage, host, archive);
}

int ArchiveToHostName(const std::string& archive, std::string* host)
{
    if (g_iconv_codepage.empty() || IsAscii(archive)) {
        *host = archive;
        return 1;
    }
    if (UsesBuiltinTable(g_iconv_codepage))
        return Cp1251ToUtf8(archive, host);
    return Convert(&t_to_host, g_iconv_codepage, HostEncoding(), archive, host);
}

unsigned HostCharCodePoint(const std::string& text)
{
    const unsigned char* s = (const unsigned char*)text.data();
    if (text.size() == 1 && s[0] < 0x80)
        return s[0];
    if (text.size() == 2 && (s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80)
        return ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    if (text.size() == 3 && (s[0] & 0xF0) == 0xE0 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80)
        return ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    return 0;
}
