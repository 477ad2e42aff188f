// The command line of the pak tool as a plain record, and its parser.
#pragma once
#include <string>
#include <vector>

#include "engine/engine.h"

enum CliCommand {
    kCommandNone,
    kCommandPack,
    kCommandUnpack,
    kCommandList,
    kCommandVerify,
    kCommandCat,
    kCommandDiff,
    kCommandHelp,
    kCommandAdd,
    kCommandDelete,
};
enum ProgressMode { kProgressAuto, kProgressAlways, kProgressNever };
enum PasswordSource { kPasswordNone, kPasswordEnv, kPasswordFile, kPasswordAsk };

const char* const kDefaultNoCompress = kDefaultNoCompressText;
// The --name-codepage value that keeps names' bytes as they are (any case).
const char* const kRawNameCodepage = "raw";
// What pak tells a user whose name (or password) the name code page cannot hold.
const char* const kCodepageAdvice = "--name-codepage raw keeps the bytes as they are";

struct CliOptions {
    CliCommand command;
    int show_help;     // --help: the command's help when a command is given
    int show_version;  // --version
    std::vector<std::string> operands;
    std::string no_compress;
    PasswordSource password_source;
    std::string password_origin;  // the variable's name or the file's path
    std::string name_codepage;    // as given; "" when none was asked for (the host's default)
    int threads;                  // 0: one per hardware thread
    int level;                    // pack and add --level: 1 to 12 (default 6)
    int quiet;
    ProgressMode progress;
    int names_only;       // list --names
    int json;             // list --json
    int keep_old_files;   // unpack -k
    int skip_old_files;   // unpack --skip-old-files
    int dry_run;          // pack --dry-run
    int update;           // pack --update
    int rehash;           // pack --rehash: an update knows unchanged files by content alone
    int no_sync;          // pack, add, delete --no-sync
    std::string as_name;  // add --as
    std::vector<std::string> excludes;       // pack --exclude, in the order given
    std::vector<std::string> exclude_files;  // pack --exclude-from
};

// Turns a no-compress list as people type it ("ogg,txt", ".ogg *.WAV") into the engine's
// form, extensions separated by single spaces ("ogg txt", "ogg WAV"). 0 with the reason
// in *error for a token that cannot be an extension (a slash, backslash, '*' or '.' left
// inside it).
int NormalizeExtensions(const std::string& typed, std::string* normalized, std::string* error);

// The command's name as the user types it ("pack"), or "" for none.
const char* CommandName(CliCommand command);

// Parses the arguments after the program's name. 1 when they form a valid call (or ask
// for help or the version); 0 on bad usage, with the message, without the "pak: "
// prefix, in *error. options->command is set as far as it was recognised, so the
// caller can point to the right help.
// Options may stand before the command as well as after it.
int ParseCommandLine(int argc, char** argv, CliOptions* options, std::string* error);

// The command named name (for "pak help NAME"); kCommandNone when there is none.
CliCommand FindCommandByName(const std::string& name);

// "; did you mean 'pack'?" for a word within two edits of a command's name, else "".
std::string CommandSuggestion(const std::string& word);
