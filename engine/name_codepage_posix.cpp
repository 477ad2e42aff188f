// Name conversion between the archive's code page and the host's encoding, with iconv.
#include "engine/name_codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <cerrno>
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

static int Convert(const std::string& from_code, const std::string& to_code, const std::string& in,
                   std::string* out)
{
    iconv_t cd = iconv_open(to_code.c_str(), from_code.c_str());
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
    iconv_close(cd);
    // iconv counts characters it replaced instead of failing in rc: any is a failure.
    if (rc != 0 || src_left != 0)
        return 0;
    out->assign(buffer.data(), buffer.size() - dst_left);
    return 1;
}

int SetNameCodepage(const char* codepage)
{
    if (!codepage || !codepage[0]) {
        g_codepage.clear();
        g_iconv_codepage.clear();
        return 1;
    }
    std::string name = IconvName(codepage);
    iconv_t cd = iconv_open(name.c_str(), HostEncoding().c_str());
    if (cd == (iconv_t)-1)
        return 0;
    iconv_close(cd);
    g_codepage = codepage;
    g_iconv_codepage = name;
    return 1;
}

const char* NameCodepage()
{
    return g_codepage.c_str();
}

int HostToArchiveName(const std::string& host, std::string* archive)
{
    if (g_iconv_codepage.empty()) {
        *archive = host;
        return 1;
    }
    return Convert(HostEncoding(), g_iconv_codepage, host, archive);
}

int ArchiveToHostName(const std::string& archive, std::string* host)
{
    if (g_iconv_codepage.empty()) {
        *host = archive;
        return 1;
    }
    return Convert(g_iconv_codepage, HostEncoding(), archive, host);
}
