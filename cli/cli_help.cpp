// The help texts of the pak tool, written with the host's line end.
#include "cli/cli_help.h"

#include <cstdio>
#include <cstring>

#include "cli/console.h"

static const char kExitCodesHelp[] =
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  the operation failed (standard error says what failed and on which file)\n"
    "  2  bad usage: unknown command or option, missing or extra argument, invalid value\n";

static const char kOverviewHelp[] =
    "Usage: pak COMMAND [OPTIONS] ARGUMENTS...\n"
    "\n"
    "Packs a folder into a PAK archive, and unpacks, lists and verifies PAK archives.\n"
    "\n"
    "Commands:\n"
    "  pack [OPTIONS] FOLDER ARCHIVE                 pack FOLDER and its sub-folders into ARCHIVE\n"
    "  unpack [OPTIONS] ARCHIVE FOLDER [PATTERN...]  unpack ARCHIVE (or the matching entries) into FOLDER\n"
    "  list [OPTIONS] ARCHIVE                        show the header and every entry of ARCHIVE\n"
    "  verify [OPTIONS] ARCHIVE                      check every entry of ARCHIVE without writing files\n"
    "\n"
    "Run 'pak COMMAND --help' for the options of a command.\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "Paths are relative to the current directory. The log goes to standard output,\n"
    "messages and the progress bar to standard error.\n";

static const char kPackHelp[] =
    "Usage: pak pack [OPTIONS] FOLDER ARCHIVE\n"
    "\n"
    "Packs FOLDER with all its sub-folders into ARCHIVE, which is replaced if it exists.\n"
    "Every entry name starts with FOLDER's own name and is lower-cased: 'pak pack ../Data\n"
    "game.pak' stores Data/Sub/File.TXT as data\\sub\\file.txt. Files whose extension is\n"
    "pak are left out; empty folders are not stored.\n"
    "\n"
    "Options:\n"
    "  -n, --no-compress LIST    extensions of files to store without compression, separated\n"
    "                            by spaces (default \"wav ogg ym jpg png zip\"; \"\" compresses\n"
    "                            every file)\n"
    "      --password-env VAR    protect the archive with the password held in environment\n"
    "                            variable VAR\n"
    "      --password-file FILE  protect the archive with the first line of FILE\n"
    "      --ask-password        ask for the password on the terminal (twice, not shown)\n"
    "      --name-codepage CP    write entry names in code page CP (for example cp1251);\n"
    "                            a name that CP cannot hold fails its file\n"
    "  -j, --threads N           worker threads; 0, the default, means one per core\n"
    "  -q, --quiet               print no log; errors and failed files still go to\n"
    "                            standard error\n"
    "      --progress WHEN       progress bar on standard error: auto (when it is a\n"
    "                            terminal and not quiet; the default), always or never\n"
    "  -h, --help                show this help\n"
    "\n"
    "A password is never taken from the command line, where other users could read it.\n";

static const char kUnpackHelp[] =
    "Usage: pak unpack [OPTIONS] ARCHIVE FOLDER [PATTERN...]\n"
    "\n"
    "Unpacks ARCHIVE into FOLDER, creating FOLDER and its missing parents. Existing files\n"
    "of the same names are overwritten. No password is needed.\n"
    "\n"
    "With PATTERNs only the entries whose names match one of them are written and logged.\n"
    "A pattern is matched against the whole entry name as the archive holds it\n"
    "(data\\sub\\file.txt): '*' stands for any run of characters, '\\' included, '?' for one\n"
    "character, '/' for '\\', and ASCII letters match in either case. A pattern that\n"
    "matches no entry is an error, and then nothing is unpacked.\n"
    "\n"
    "Options:\n"
    "      --name-codepage CP  entry names are in code page CP (for example cp1251); a name\n"
    "                          that cannot be converted fails its entry\n"
    "  -j, --threads N         worker threads; 0, the default, means one per core\n"
    "  -q, --quiet             print no log; errors and failed entries still go to\n"
    "                          standard error\n"
    "      --progress WHEN     progress bar on standard error: auto (the default), always\n"
    "                          or never\n"
    "  -h, --help              show this help\n"
    "\n"
    "Example: pak unpack game.pak out 'data/music/*.ogg' 'data/readme.txt'\n";

static const char kListHelp[] =
    "Usage: pak list [OPTIONS] ARCHIVE\n"
    "\n"
    "Shows the header of ARCHIVE (version, file count, FAT offset and sizes, checksum,\n"
    "protection word), then one line per entry: compressed or stored, offset, size,\n"
    "stored size, stored size as a share of the size, and name.\n"
    "\n"
    "Options:\n"
    "      --name-codepage CP  show names held in code page CP (for example cp1251) in the\n"
    "                          terminal's encoding\n"
    "  -h, --help              show this help\n";

static const char kVerifyHelp[] =
    "Usage: pak verify [OPTIONS] ARCHIVE\n"
    "\n"
    "Checks that every entry of ARCHIVE lies inside it and inflates to its size, writing\n"
    "no file. With a password option it also checks the header's protection word against\n"
    "that password. Succeeds only when everything holds.\n"
    "\n"
    "Options:\n"
    "      --password-env VAR    the password is held in environment variable VAR\n"
    "      --password-file FILE  the password is the first line of FILE\n"
    "      --ask-password        ask for the password on the terminal (not shown)\n"
    "  -q, --quiet               print no log; bad entries and errors still go to\n"
    "                            standard error\n"
    "      --progress WHEN       progress bar on standard error: auto (the default),\n"
    "                            always or never\n"
    "  -h, --help                show this help\n";

static void WriteWithLineEnds(const char* text)
{
    for (const char* p = text; *p; p++) {
        if (*p == '\n')
            fputs(kConsoleLineEnd, stdout);
        else
            fputc(*p, stdout);
    }
}

void PrintHelp(CliCommand command)
{
    switch (command) {
    case kCommandNone:
        WriteWithLineEnds(kOverviewHelp);
        break;
    case kCommandPack:
        WriteWithLineEnds(kPackHelp);
        break;
    case kCommandUnpack:
        WriteWithLineEnds(kUnpackHelp);
        break;
    case kCommandList:
        WriteWithLineEnds(kListHelp);
        break;
    case kCommandVerify:
        WriteWithLineEnds(kVerifyHelp);
        break;
    }
    WriteWithLineEnds(kExitCodesHelp);
}
