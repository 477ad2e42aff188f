// Reading the archive password from an environment variable, a file's first line or the terminal.
#include "cli/cli_password.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/console.h"
#include "cli/console_report.h"

// Room to read a line longer than any password, so that too long a line is told apart.
const size_t kReadRoom = 1024;

// Copies a candidate of length bytes into password when it is acceptable; origin names
// the source in messages ("environment variable 'X'").
static int AcceptPassword(const char* candidate, size_t length, const std::string& origin, char* password)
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
    memcpy(password, candidate, length);
    password[length] = 0;
    return 1;
}

static int PasswordFromEnvironment(const std::string& name, char* password)
{
    const char* value = getenv(name.c_str());
    if (!value) {
        PrintError("cannot read the password: environment variable '%s' is not set", name.c_str());
        return 0;
    }
    return AcceptPassword(value, strlen(value), "environment variable '" + name + "'", password);
}

static int PasswordFromFile(const std::string& path, char* password)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        PrintError("cannot read password file '%s': %s", path.c_str(), strerror(errno));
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
        PrintError("cannot read password file '%s': %s", path.c_str(), strerror(read_error));
    } else {
        size_t length = 0;
        while (length < got && line[length] != '\n')
            length++;
        if (length > 0 && line[length - 1] == '\r')
            length--;
        ok = AcceptPassword(line, length, "the first line of password file '" + path + "'", password);
    }
    WipeBytes(line, sizeof line);
    return ok;
}

static int PasswordFromTerminal(int confirm, char* password)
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
        ok = AcceptPassword(first, strlen(first), "the password typed", password);
    WipeBytes(first, sizeof first);
    WipeBytes(second, sizeof second);
    return ok;
}

int ObtainPassword(const CliOptions& options, int confirm, char* password)
{
    password[0] = 0;
    switch (options.password_source) {
    case kPasswordNone:
        return 1;
    case kPasswordEnv:
        return PasswordFromEnvironment(options.password_origin, password);
    case kPasswordFile:
        return PasswordFromFile(options.password_origin, password);
    case kPasswordAsk:
        return PasswordFromTerminal(confirm, password);
    }
    return 1;
}
