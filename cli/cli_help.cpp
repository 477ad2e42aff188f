// The help texts of the pak tool, written with the host's line end.
#include "cli/cli_help.h"

#include <cstdio>
#include <cstring>

#include "cli/console.h"

// Holds the help of the pak tool as string constants and writes the pieces a command needs to
// standard output. PrintHelp chooses the pieces and their order: the command's own text, then the
// shared texts on patterns and names where they apply, and last the exit codes and the streams.
// WriteWithLineEnds carries each piece out and swaps '\n' for the host's line end, so the
// constants hold a bare '\n'. Blank lines between pieces are part of the constants, so a piece
// moved elsewhere can lose or double one. Nothing ties the texts to the option tables in
// cli_options.cpp; both change by hand.
static const char kExitCodesHelp[] =
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  the operation failed (standard error says what failed and on which file)\n"
    "  2  bad usage: unknown command or option, missing or extra argument, invalid value\n";

// Closes the help of each command, diff included, and opens with a newline to leave a blank line
// after the piece before it. The doubled backslash is C spelling: the user reads \ooo.
static const char kStreamsHelp[] =
    "\n"
    "Output: the log and listings go to standard output; every error goes to standard\n"
    "error: pak's own messages (\"pak: ...\"), the log's ERROR lines, and the lines of\n"
    "entries that failed or did not verify. Warnings and the progress bar go there too.\n"
    "On a terminal, control characters in names, and bytes the locale's character set\n"
    "cannot show, are shown as \\ooo escapes.\n";

// The command list here repeats kCommandInfos and kCommandNames in cli_options.cpp, so a new
// command needs a line in all three. The sentence about options standing before the command rests
// on CommandFirst, which reorders the words. -V and --version are shown in this text alone because
// CommandFirst takes them only ahead of the command; they have no row in the option table.
static const char kOverviewHelp[] =
    "Usage: pak [OPTIONS] COMMAND [OPTIONS] ARGUMENTS...\n"
    "\n"
    "Packs a folder into a PAK archive, and unpacks, lists, verifies, shows and compares\n"
    "PAK archives.\n"
    "\n"
    "Commands:\n"
    "  pack [OPTIONS] FOLDER ARCHIVE                 pack FOLDER and its sub-folders into ARCHIVE\n"
    "  unpack [OPTIONS] ARCHIVE FOLDER [PATTERN...]  unpack ARCHIVE (or the matching entries) into FOLDER\n"
    "  list [OPTIONS] ARCHIVE... [PATTERN...]        show the header and the entries of each ARCHIVE\n"
    "  verify [OPTIONS] ARCHIVE...                   check every entry of each ARCHIVE, writing no file\n"
    "  cat [OPTIONS] ARCHIVE NAME...                 write the named entries' bytes to standard output\n"
    "  diff [OPTIONS] ARCHIVE1 ARCHIVE2|FOLDER       list entries added, removed and changed\n"
    "  add [OPTIONS] ARCHIVE PATH...                 add or replace entries from files and folders\n"
    "  delete [OPTIONS] ARCHIVE PATTERN...           remove the matching entries from ARCHIVE\n"
    "  help [COMMAND]                                show this help or a command's help\n"
    "\n"
    "Run 'pak help COMMAND' or 'pak COMMAND --help' for the options of a command. Options\n"
    "may also stand before the command ('pak -q pack ...').\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "Paths are relative to the current directory.\n";

// Shared by pack, unpack, list, cat and delete, so its wording must hold for all five. It has no
// newline in front: the text printed before it has to end with an empty line, as kPackHelp,
// kUnpackHelp, kListHelp, kCatHelp and kDeleteHelp do. Example of the folder rule: data/music
// takes data\music\a.ogg without any '*'.
static const char kPatternsHelp[] =
    "A pattern is matched against the whole entry name as the archive holds it\n"
    "(data\\sub\\file.txt): '*' stands for any run of characters, '\\' included, '?' for one\n"
    "character, '/' for '\\', and ASCII letters match in either case. A pattern that names a\n"
    "folder (data/music or data/music/) takes everything under it.\n";

// Ends with "The patterns:" and an empty line, so kPatternsHelp must come straight after it. The
// default extensions, the default level 6 and the range 1 to 12 are written out here, while the
// parser takes them from kDefaultNoCompress, kCompressionLevel, kMinCompressionLevel and
// kMaxCompressionLevel: change a constant and this text together. The same defaults are repeated
// in kAddHelp, and kDiffHelp sends its readers here for the list of extensions.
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
    "                            by spaces or commas; ogg, .ogg and *.ogg all mean ogg\n"
    "                            (default \"wav ogg ym jpg png zip\"; \"\" compresses every file)\n"
    "      --exclude PATTERN     leave out the files whose archive name matches PATTERN (may\n"
    "                            be repeated); a PATTERN without a slash also matches any one\n"
    "                            part of the name: --exclude .git --exclude '*.psd'\n"
    "      --exclude-from FILE   read exclude patterns from FILE, one a line ('#' starts a\n"
    "                            comment line)\n"
    "  -u, --update              copy the entries of files that kept their content from the\n"
    "                            ARCHIVE being replaced, as they are stored, and compress\n"
    "                            only the others: the result is what a full pack writes\n"
    "      --rehash              with --update, know an unchanged file by its content alone\n"
    "                            (read and checked), never by its size, times and inode: for\n"
    "                            file systems whose times cannot be trusted\n"
    "      --level LEVEL         compression level of the files and the index, 1 (fastest)\n"
    "                            to 12 (smallest); default 6. Files over 16 MiB, compressed\n"
    "                            in pieces with zlib, use zlib's level nearest to LEVEL, 9\n"
    "                            at most. Any level gives archives every game reads\n"
    "      --dry-run             print what would be packed and how (compressed, stored, or\n"
    "                            fails, with the reason; with --update, reused), writing\n"
    "                            nothing\n"
    "      --password-env VAR    protect the archive with the password held in environment\n"
    "                            variable VAR\n"
    "      --password-file FILE  protect the archive with the first line of FILE\n"
    "      --ask-password        ask for the password on the terminal (twice, not shown)\n"
    "      --name-codepage CP    write entry names and hash the password in code page CP\n"
    "                            (see Names below); a name that CP cannot hold fails its\n"
    "                            file; raw keeps the bytes as they are\n"
    "  -j, --threads N           worker threads; 0, the default, means one per core\n"
    "  -q, --quiet               print no log; errors and failed files still go to\n"
    "                            standard error\n"
    "      --progress WHEN       progress bar on standard error: auto (when it is a\n"
    "                            terminal and not quiet; the default), always or never\n"
    "      --no-sync             do not wait for the archive to reach the disk before it\n"
    "                            replaces the old one: faster on a slow disk, but a power\n"
    "                            cut soon after may leave no whole archive (scratch only)\n"
    "  -h, --help                show this help\n"
    "\n"
    "An exclude pattern that matches no file draws a warning. The patterns:\n"
    "\n";

// The part of the pack help that reads better after the pattern rules. Its first sentence is also
// the reason UnknownOptionHint gives when someone types --password. The update paragraph lists the
// conditions under which an entry is reused, so a change to those conditions must be carried over
// here. %LOCALAPPDATA% needs no doubled percent sign, because the text is written character by
// character and never serves as a printf format.
static const char kPackTail[] =
    "\n"
    "A password is never taken from the command line, where other users could read it.\n"
    "ARCHIVE needs a file of its own: '-', standard output and the file it goes to are\n"
    "refused, since the header is rewritten at the end ('./-' names a file '-').\n"
    "\n"
    "Update cache: every pack records the archive it wrote, a CRC-32 of each compressed\n"
    "file and each file's stat record (size, modification and change times, inode, device)\n"
    "in $XDG_CACHE_HOME/pak (~/.cache/pak; on Windows %LOCALAPPDATA%\\pak), one file per\n"
    "archive, found by its path or, for a moved or copied archive, by its length and\n"
    "header. --update reuses an entry only when that record is of this pak build and these\n"
    "options (-n, --level, --name-codepage, the password) and the archive is the one\n"
    "recorded; a file whose stat record is the recorded one (and whose times lie before the\n"
    "second the record was written in) is copied unread while the archive is the file that\n"
    "pack wrote (same inode, size and modification time); any other is reused only when its\n"
    "size and content CRC-32, the stream's own Adler-32 and the CRC-32 of its stored bytes\n"
    "match. When every file is unchanged and the archive is laid out as this pack writes it,\n"
    "the archive is left as it is, and the log says so. A lost or damaged cache costs time,\n"
    "never bytes. 'pak diff' of two archives checks an update against a full pack.\n";

// The empty line at its end separates it from kPatternsHelp. -k and --skip-old-files differ in the
// result as well as in the log: the first makes the unpack fail when a file exists, the second
// only counts it. ApplyOption refuses the two together, in either order.
static const char kUnpackHelp[] =
    "Usage: pak unpack [OPTIONS] ARCHIVE FOLDER [PATTERN...]\n"
    "\n"
    "Unpacks ARCHIVE into FOLDER, creating FOLDER and its missing parents. Existing files\n"
    "of the same names are overwritten (unless -k or --skip-old-files), and standard error\n"
    "says how many (unless -q). No password is needed.\n"
    "\n"
    "With PATTERNs only the entries whose names match one of them are written and logged.\n"
    "A pattern that matches no entry is an error, and then nothing is unpacked.\n"
    "\n"
    "Options:\n"
    "  -k, --keep-old-files    do not replace existing files: each entry whose file exists\n"
    "                          is left out and reported, and the unpack fails\n"
    "      --skip-old-files    do not replace existing files, quietly: each entry whose\n"
    "                          file exists is left out of the log, and a line after it\n"
    "                          counts them\n"
    "      --name-codepage CP  entry names are in code page CP (see Names below); a name\n"
    "                          that cannot be converted fails its entry; raw keeps the\n"
    "                          bytes as they are\n"
    "  -j, --threads N         worker threads; 0, the default, means one per core\n"
    "  -q, --quiet             print no log; errors and failed entries still go to\n"
    "                          standard error\n"
    "      --progress WHEN     progress bar on standard error: auto (the default), always\n"
    "                          or never\n"
    "  -h, --help              show this help\n"
    "\n";

static const char kUnpackTail[] = "\nExample: pak unpack game.pak out data/music 'data/*.txt'\n";

// Describes rules that cli_list.cpp carries out: RunList and EndsWithPak sort the arguments into
// archives and patterns, and MissingPatterns makes a pattern without a match an error for each
// archive. The JSON names given here (name, method, offset, size, stored_size) are the keys
// PrintJson writes, so scripts rely on both staying the same.
static const char kListHelp[] =
    "Usage: pak list [OPTIONS] ARCHIVE... [PATTERN...]\n"
    "\n"
    "Shows the header of each ARCHIVE (version, file count, FAT offset and sizes, checksum,\n"
    "protection word, whether it was packed with a password), then one line per entry:\n"
    "compressed or stored, offset, size, stored size, stored size as a share of the size,\n"
    "and name. The first argument is an archive, and so is every later one ending in .pak;\n"
    "the others are patterns, which choose the entries shown (each must match one).\n"
    "\n"
    "Options:\n"
    "      --names             print only the entries' names, one a line\n"
    "      --json              print each archive as one JSON document on one line:\n"
    "                          its header fields and its entries (name, method, offset,\n"
    "                          size, stored_size)\n"
    "      --name-codepage CP  names are in code page CP (see Names below); raw shows\n"
    "                          their bytes as they are\n"
    "  -h, --help              show this help\n"
    "\n";

// Has no empty line at its end, since kNamesHelp follows directly and brings its own. The password
// options are the ones pack has, and SetPasswordSource accepts one of them per command line. The
// code page matters here for more than names: the password is hashed in it, so a different code
// page can make the right password fail the check.
static const char kVerifyHelp[] =
    "Usage: pak verify [OPTIONS] ARCHIVE...\n"
    "\n"
    "Checks that every entry of each ARCHIVE lies inside it and inflates to its size,\n"
    "writing no file. With a password option it also checks the header's protection word\n"
    "against that password; without one, a protected archive draws a note on standard\n"
    "error that its password was not checked. Succeeds only when everything holds.\n"
    "\n"
    "Options:\n"
    "      --password-env VAR    the password is held in environment variable VAR\n"
    "      --password-file FILE  the password is the first line of FILE\n"
    "      --ask-password        ask for the password on the terminal (not shown)\n"
    "      --name-codepage CP    names are in code page CP and the password is hashed in\n"
    "                            it (see Names below); raw keeps the bytes as they are\n"
    "  -q, --quiet               print no log; bad entries and errors still go to\n"
    "                            standard error\n"
    "      --progress WHEN       progress bar on standard error: auto (the default),\n"
    "                            always or never\n"
    "  -h, --help                show this help\n";

// Tells the user when output can be partial. A NAME without a match is found before any byte is
// written, but damage shows up only while inflating, when earlier bytes are already out. A script
// that reads the output must therefore look at the exit code too.
static const char kCatHelp[] =
    "Usage: pak cat [OPTIONS] ARCHIVE NAME...\n"
    "\n"
    "Writes the bytes of the entries that each NAME (a pattern) takes to standard output,\n"
    "in the order of the NAMEs. When a NAME matches no entry nothing is written. Bytes go\n"
    "out as they are inflated; an entry found damaged midway leaves what came before the\n"
    "fault written, and the result is 1.\n"
    "\n"
    "Options:\n"
    "      --name-codepage CP  entry names are in code page CP (see Names below); raw\n"
    "                          keeps the bytes as they are\n"
    "  -h, --help              show this help\n"
    "\n";

// Carries its own exit codes, because 1 means "they differ" here and trouble moves to 2. For that
// reason PrintHelp leaves out kExitCodesHelp after this text; printing both would give two
// meanings for 1. The options marked "with a FOLDER" must match those given to the pack, or the
// comparison is made with another set of entries.
static const char kDiffHelp[] =
    "Usage: pak diff [OPTIONS] ARCHIVE1 ARCHIVE2\n"
    "       pak diff [OPTIONS] ARCHIVE FOLDER\n"
    "\n"
    "Compares two archives entry by entry, by name: '- NAME' for an entry only in ARCHIVE1,\n"
    "'+ NAME' for one only in ARCHIVE2, '~ NAME  (...)' for one whose content (compared\n"
    "after inflating), method or stored size changed.\n"
    "\n"
    "With a FOLDER, compares ARCHIVE with the entries that 'pak pack' with the same -n,\n"
    "--exclude, --exclude-from and --name-codepage would make of FOLDER: '- NAME' only in\n"
    "ARCHIVE, '+ NAME' only in the folder, '~ NAME  (...)' for a file whose content or\n"
    "method differs from its entry. So 'pak diff game.pak data || pak pack data game.pak'\n"
    "packs only when something changed.\n"
    "\n"
    "Options:\n"
    "  -n, --no-compress LIST    with a FOLDER: the pack's list of extensions stored\n"
    "                            without compression (see 'pak help pack')\n"
    "      --exclude PATTERN     with a FOLDER: the pack's exclude patterns\n"
    "      --exclude-from FILE   with a FOLDER: exclude patterns from FILE, as pack takes them\n"
    "      --name-codepage CP    names are in code page CP (see Names below); raw shows\n"
    "                            their bytes as they are\n"
    "  -h, --help                show this help\n"
    "\n"
    "Exit codes: 0 the archives hold the same entries, 1 they differ, 2 trouble (an\n"
    "archive, an entry or a file cannot be read, a pack of the FOLDER would fail, bad\n"
    "usage). With a FOLDER, 0 says a pack of it would give ARCHIVE's entries.\n";

// The command texts say "see Names below", so this piece has to follow them. It is printed for the
// eight commands that accept --name-codepage, and left out of the overview and the help on help.
static const char kNamesHelp[] =
    "\n"
    "Names: the game reads entry names (and hashes the password) in the code page of a\n"
    "Russian Windows, cp1251. On Linux pak converts names and the password between cp1251\n"
    "and the locale's encoding (UTF-8 under the plain C or POSIX locale); on Windows it\n"
    "keeps the system's code page, as the window program does. --name-codepage CP takes\n"
    "another single-byte code page whose first 128 characters are ASCII (cp866, koi8-r,\n"
    "...); --name-codepage raw keeps the bytes as they are.\n";

// Followed directly by kNamesHelp, hence no empty line at the end. The entry name comes from PATH
// as typed, relative to the current folder, so running the same command from another folder stores
// another name; --as is the way round that for a single file.
static const char kAddHelp[] =
    "Usage: pak add [OPTIONS] ARCHIVE PATH...\n"
    "\n"
    "Adds each PATH, a file or a folder with all its files, to ARCHIVE, replacing an entry of\n"
    "the same name, without the rest of the packed folder. PATH is relative to the current\n"
    "folder and names the entry as a pack from here would: 'pak add game.pak data/Sub/New.txt'\n"
    "stores data\\sub\\new.txt. New entries go where a pack of the same tree would put them;\n"
    "every other entry is copied as it is stored; the header and the index are written anew\n"
    "and the protection word keeps its password. The old archive stays whole until the new\n"
    "one replaces it.\n"
    "\n"
    "Options:\n"
    "      --as NAME             store the one file PATH as entry NAME (lower-cased, '/' for\n"
    "                            '\\', as a pack names files)\n"
    "  -n, --no-compress LIST    extensions of the added files to store without compression\n"
    "                            (see 'pak help pack'; default \"wav ogg ym jpg png zip\")\n"
    "      --level LEVEL         compression level of the added files and the index, 1 to\n"
    "                            12 (see 'pak help pack'; default 6); kept entries stay as\n"
    "                            they are stored\n"
    "      --name-codepage CP    entry names in code page CP (see Names below)\n"
    "  -j, --threads N           worker threads; 0, the default, means one per core\n"
    "  -q, --quiet               print no log; errors still go to standard error\n"
    "      --progress WHEN       progress bar on standard error: auto, always or never\n"
    "      --no-sync             do not wait for the archive to reach the disk before it\n"
    "                            replaces the old one: faster on a slow disk, but a power\n"
    "                            cut soon after may leave no whole archive (scratch only)\n"
    "  -h, --help                show this help\n";

// Ends with an empty line because kPatternsHelp comes next, unlike kAddHelp, which takes paths and
// prints no pattern rules. The promise that a PATTERN without a match changes nothing covers the
// whole command: one bad pattern among three stops the other two as well.
static const char kDeleteHelp[] =
    "Usage: pak delete [OPTIONS] ARCHIVE PATTERN...\n"
    "\n"
    "Removes from ARCHIVE every entry that a PATTERN matches, copying the others as they are\n"
    "stored into an archive with a new header and index (the protection word keeps its\n"
    "password). A PATTERN that matches nothing is an error, and then nothing is changed; so\n"
    "is deleting every entry. The old archive stays whole until the new one replaces it.\n"
    "\n"
    "Options:\n"
    "      --name-codepage CP    entry names and patterns in code page CP (see Names below)\n"
    "  -j, --threads N           worker threads; 0, the default, means one per core\n"
    "  -q, --quiet               print no log; errors still go to standard error\n"
    "      --progress WHEN       progress bar on standard error: auto, always or never\n"
    "      --no-sync             do not wait for the archive to reach the disk before it\n"
    "                            replaces the old one: faster on a slow disk, but a power\n"
    "                            cut soon after may leave no whole archive (scratch only)\n"
    "  -h, --help                show this help\n"
    "\n";

// Brings no options section; the exit codes and streams still follow it. The single optional
// COMMAND agrees with the 0 to 1 operands that kCommandInfos allows for help.
static const char kHelpHelp[] =
    "Usage: pak help [COMMAND]\n"
    "\n"
    "Shows the overview, or the help of COMMAND.\n";

// Writes text to standard output with each '\n' replaced by kConsoleLineEnd. The text must end in
// a null character and must not hold "\r\n" itself, or a host whose line end has a '\r' would get
// two. No newline is added at the end, so a piece has to finish with its own.
static void WriteWithLineEnds(const char* text)
{
    for (const char* p = text; *p; p++) {
        // The line end is a string that may be longer than one character, which is why it goes
        // through fputs and the rest through fputc.
        if (*p == '\n')
            fputs(kConsoleLineEnd, stdout);
        else
            fputc(*p, stdout);
    }
}

// Joins the pieces for one command. Each case writes what is special to it and breaks out to the
// two shared endings below; diff returns early instead.
void PrintHelp(CliCommand command)
{
    // There is no default case, so a compiler that checks enum switches can point out a new
    // CliCommand without a case. Such a value would get the exit codes and streams but no text of
    // its own.
    switch (command) {
    // Reached when help is asked for without a command, as in 'pak --help': ParseCommandLine then
    // succeeds with the command left at kCommandNone.
    case kCommandNone:
        WriteWithLineEnds(kOverviewHelp);
        break;
    case kCommandPack:
        WriteWithLineEnds(kPackHelp);
        // The order is fixed by the texts: kPackHelp leads into the patterns with its last
        // sentence, and kPackTail opens with the newline that closes them off.
        WriteWithLineEnds(kPatternsHelp);
        WriteWithLineEnds(kPackTail);
        WriteWithLineEnds(kNamesHelp);
        break;
    case kCommandUnpack:
        WriteWithLineEnds(kUnpackHelp);
        WriteWithLineEnds(kPatternsHelp);
        WriteWithLineEnds(kUnpackTail);
        WriteWithLineEnds(kNamesHelp);
        break;
    case kCommandList:
        WriteWithLineEnds(kListHelp);
        WriteWithLineEnds(kPatternsHelp);
        WriteWithLineEnds(kNamesHelp);
        break;
    case kCommandVerify:
        WriteWithLineEnds(kVerifyHelp);
        // Verify takes archives and no patterns, so kPatternsHelp would describe something the
        // command does not accept.
        WriteWithLineEnds(kNamesHelp);
        break;
    case kCommandCat:
        WriteWithLineEnds(kCatHelp);
        WriteWithLineEnds(kPatternsHelp);
        WriteWithLineEnds(kNamesHelp);
        break;
    case kCommandDiff:
        WriteWithLineEnds(kDiffHelp);
        // kPatternsHelp is not printed here although --exclude takes patterns; the option's text
        // speaks of the pack's exclude patterns, whose rules are in the pack help.
        WriteWithLineEnds(kNamesHelp);
        WriteWithLineEnds(kStreamsHelp);
        // Returns past the shared ending, because kDiffHelp has already given the exit codes. The
        // streams text is therefore written in this case itself; a new shared piece added after
        // the switch must be added here too.
        return;
    case kCommandHelp:
        WriteWithLineEnds(kHelpHelp);
        break;
    case kCommandAdd:
        WriteWithLineEnds(kAddHelp);
        WriteWithLineEnds(kNamesHelp);
        break;
    case kCommandDelete:
        WriteWithLineEnds(kDeleteHelp);
        WriteWithLineEnds(kPatternsHelp);
        WriteWithLineEnds(kNamesHelp);
        break;
    }
    // Reached by each case but diff. Both pieces start with a newline, so they fit after any text
    // that ends with a single one.
    WriteWithLineEnds(kExitCodesHelp);
    WriteWithLineEnds(kStreamsHelp);
}
