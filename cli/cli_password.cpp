// Reading the archive password from an environment variable, a file's first line or the terminal.
#include "cli/cli_password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "cli/console_report.h"
#include "engine/engine.h"

// Room to read a line longer than any password, so that too long a line is told apart.
const size_t kReadRoom = 1024;

// 1 when the bytes hold a multi-byte UTF-8 sequence and nothing that is not UTF-8: text
// typed on a UTF-8 host, which an 8-bit code page would spell differently.
static int LooksLikeUtf8BeyondAscii(const unsigned char* bytes, size_t length)
{
    int multi = 0;
    for (size_t i = 0; i < length;) {
        unsigned char c = bytes[i];
        size_t more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (more == 9 || i + more >= length)
            return 0;
        for (size_t k = 1; k <= more; k++)
            if ((bytes[i + k] & 0xC0) != 0x80)
                return 0;
        multi |= more > 0;
        i += more + 1;
    }
    return multi;
}

// Hashes an acceptable candidate of length bytes into *choice; origin names the source in
// messages ("the password typed"), never the password.
static int AcceptPassword(const char* candidate, size_t length, const std::string& origin, PasswordChoice* choice)
{
    if (length == 0) {
        PrintError("%s is empty; an archive password needs at least one byte", origin.c_str());
        return 0;
    }
    if (memchr(candidate, 0, length)) {
        PrintError("%s contains a NUL byte", origin.c_str());
        return 0;
    }
    if (length > (size_t)kPasswordMaxLength) {
        PrintError("%s is longer than the %d bytes a password may have", origin.c_str(), kPasswordMaxLength);
        return 0;
    }
    char text[kPasswordCapacity];
    memcpy(text, candidate, length);
    text[length] = 0;
    int ok = 1;
    if (NameCodepage()[0]) {
        std::string host(text, length);
        std::string converted;
        ok = HostToArchiveName(host, &converted);
        if (ok)
            choice->hash = PasswordHash(converted.c_str());
        else
            PrintError("%s cannot be written in code page '%s'%s", origin.c_str(), NameCodepage(),
                       NameCodepageAdvice(kCodepageAdvice).c_str());
        WipeBytes(&host[0], host.size());
        if (!converted.empty())
            WipeBytes(&converted[0], converted.size());
    } else {
        choice->hash = PasswordHash(text);
        if (LooksLikeUtf8BeyondAscii((const unsigned char*)text, length))
            PrintError("warning: the password is not plain ASCII and is hashed as its UTF-8 bytes; the window "
                       "program hashes the bytes of its code page (cp1251 on a Russian Windows), so give "
                       "--name-codepage cp1251 (or that code page) to hash it as that program does");
    }
    WipeBytes(text, sizeof text);
    choice->given = ok;
    return ok;
}

// A variable's name is no secret and is named; the password file's messages name the
// option, not its argument.
static int PasswordFromEnvironment(const std::string& name, PasswordChoice* choice)
{
    const char* value = getenv(name.c_str());
    if (!value) {
        PrintError("cannot read the password: the environment variable '%s' (--password-env) is not set",
                   name.c_str());
        return 0;
    }
    return AcceptPassword(value, strlen(value), "the environment variable '" + name + "' (--password-env)", choice);
}

static int PasswordFromFile(const std::string& path, PasswordChoice* choice)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        PrintError("cannot read the password file that --password-file names: %s", strerror(errno));
        return 0;
    }
    // Unbuffered, so that the bytes land only in our buffer, which is wiped.
    setvbuf(file, nullptr, _IONBF, 0);
    char line[kReadRoom];
    size_t got = fread(line, 1, sizeof line, file);
    int read_error = ferror(file) ? errno : 0;
    fclose(file);
    int ok = 0;
    if (read_error) {
        PrintError("cannot read the password file that --password-file names: %s", strerror(read_error));
    } else {
        size_t length = 0;
        while (length < got && line[length] != '\n')
            length++;
        if (length > 0 && line[length - 1] == '\r')
            length--;
        ok = AcceptPassword(line, length, "the first line of the password file", choice);
    }
    WipeBytes(line, sizeof line);
    return ok;
}

static int PasswordFromTerminal(int confirm, PasswordChoice* choice)
{
    char first[kReadRoom];
    char second[kReadRoom] = "";
    std::string error;
    int ok = 0;
    if (!ReadHiddenLine("Password: ", first, sizeof first, &error) ||
        (confirm && !ReadHiddenLine("Repeat password: ", second, sizeof second, &error)))
        PrintError("cannot ask for the password: %s", error.c_str());
    else if (confirm && strcmp(first, second) != 0)
        PrintError("the two passwords typed do not match");
    else
        ok = AcceptPassword(first, strlen(first), "the password typed", choice);
    WipeBytes(first, sizeof first);
    WipeBytes(second, sizeof second);
    return ok;
}

int ObtainPasswordHash(const CliOptions& options, int confirm, PasswordChoice* choice)
{
    choice->given = 0;
    choice->hash = 0;
    switch (options.password_source) {
    case kPasswordNone:
        return 1;
    case kPasswordEnv:
        return PasswordFromEnvironment(options.password_origin, choice);
    case kPasswordFile:
        return PasswordFromFile(options.password_origin, choice);
    case kPasswordAsk:
        return PasswordFromTerminal(confirm, choice);
    }
    return 1;
}
