// Parsing the pak command line: the command, its options (long and short) and its operands.
#include "cli/cli_options.h"

#include <cstring>

#include "cli/cli_suggest.h"

// Turns the words of a pak command line into a CliOptions, or into an error text that starts with
// the command's name where one is known. ParseCommandLine sets the defaults, lets CommandFirst
// move the command to the front, then reads the rest word by word: options go through the long or
// short parser to ApplyOption, other words become operands. The command has to be known first,
// since each row of the option table says which commands accept it. Operands are counted at the
// end, unless help was asked for. Functions that return int give 1 for success and 0 for failure,
// with the text in *error.
enum OptionId {
    kOptionHelp,
    kOptionNoCompress,
    kOptionPasswordEnv,
    kOptionPasswordFile,
    kOptionAskPassword,
    kOptionNameCodepage,
    kOptionThreads,
    kOptionQuiet,
    kOptionProgress,
    kOptionNames,
    kOptionJson,
    kOptionKeepOldFiles,
    kOptionSkipOldFiles,
    kOptionExclude,
    kOptionExcludeFrom,
    kOptionDryRun,
    kOptionUpdate,
    kOptionRehash,
    kOptionAs,
    kOptionLevel,
    kOptionNoSync,
};

// One row describes an option to the parsers. It says how the option is spelled and where it is
// accepted; what it does is decided by its id in ApplyOption.
struct OptionInfo {
    OptionId id;
    const char* long_name;  // without the leading "--"
    char short_name;        // 0 when there is none
    // When 1 the value is required: the parsers take the rest of the word or the next word, and
    // fail if there is neither. There are no optional values.
    int takes_value;
    unsigned commands;      // one bit per CliCommand that accepts it
};

// Each command is one bit, so the set of commands an option applies to is an OR of these.
// CheckApplies and UnknownOptionHint form the same bit by shifting, so the CliCommand values must
// stay below the number of bits in unsigned.
const unsigned kPack = 1u << kCommandPack;
const unsigned kUnpack = 1u << kCommandUnpack;
const unsigned kList = 1u << kCommandList;
const unsigned kVerify = 1u << kCommandVerify;
const unsigned kCat = 1u << kCommandCat;
const unsigned kDiff = 1u << kCommandDiff;
const unsigned kHelp = 1u << kCommandHelp;
const unsigned kAdd = 1u << kCommandAdd;
const unsigned kDelete = 1u << kCommandDelete;
const unsigned kAll = kPack | kUnpack | kList | kVerify | kCat | kDiff | kHelp | kAdd | kDelete;

// The lookups return the first row that fits, so long names and nonzero short names must be
// unique. A new option needs an OptionId, a row here, a case in ApplyOption, a default in
// InitOptions if it has a new field, and a line in the help texts.
static const OptionInfo kOptionInfos[] = {
    {kOptionHelp, "help", 'h', 0, kAll},
    {kOptionNoCompress, "no-compress", 'n', 1, kPack | kDiff | kAdd},
    {kOptionPasswordEnv, "password-env", 0, 1, kPack | kVerify},
    {kOptionPasswordFile, "password-file", 0, 1, kPack | kVerify},
    {kOptionAskPassword, "ask-password", 0, 0, kPack | kVerify},
    {kOptionNameCodepage, "name-codepage", 0, 1, kPack | kUnpack | kList | kVerify | kCat | kDiff | kAdd | kDelete},
    {kOptionThreads, "threads", 'j', 1, kPack | kUnpack | kAdd | kDelete},
    {kOptionQuiet, "quiet", 'q', 0, kPack | kUnpack | kVerify | kAdd | kDelete},
    {kOptionProgress, "progress", 0, 1, kPack | kUnpack | kVerify | kAdd | kDelete},
    {kOptionNames, "names", 0, 0, kList},
    {kOptionJson, "json", 0, 0, kList},
    {kOptionKeepOldFiles, "keep-old-files", 'k', 0, kUnpack},
    {kOptionSkipOldFiles, "skip-old-files", 0, 0, kUnpack},
    {kOptionExclude, "exclude", 0, 1, kPack | kDiff},
    {kOptionExcludeFrom, "exclude-from", 0, 1, kPack | kDiff},
    {kOptionDryRun, "dry-run", 0, 0, kPack},
    {kOptionUpdate, "update", 'u', 0, kPack},
    {kOptionRehash, "rehash", 0, 0, kPack},
    {kOptionAs, "as", 0, 1, kAdd},
    {kOptionLevel, "level", 0, 1, kPack | kAdd},
    {kOptionNoSync, "no-sync", 0, 0, kPack | kAdd | kDelete},
};

// One row gives a command's name and how many operands it takes.
struct CommandInfo {
    CliCommand command;
    const char* name;
    int min_operands;
    int max_operands;  // -1: no limit
    // The names of the required operands, used in error texts. CheckOperandCount indexes it up to
    // min_operands, so min_operands may be 2 at most and the entries below it must not be null.
    const char* operand_names[2];
};

// kCommandNone has no row, which is why CommandName gives an empty string for it. For unpack and
// list the limit is -1 because patterns may follow the required operands.
static const CommandInfo kCommandInfos[] = {
    {kCommandPack, "pack", 2, 2, {"FOLDER", "ARCHIVE"}},
    {kCommandUnpack, "unpack", 2, -1, {"ARCHIVE", "FOLDER"}},
    {kCommandList, "list", 1, -1, {"ARCHIVE", nullptr}},
    {kCommandVerify, "verify", 1, -1, {"ARCHIVE", nullptr}},
    {kCommandCat, "cat", 2, -1, {"ARCHIVE", "NAME"}},
    {kCommandDiff, "diff", 2, 2, {"ARCHIVE1", "ARCHIVE2 or FOLDER"}},
    {kCommandHelp, "help", 0, 1, {nullptr, nullptr}},
    {kCommandAdd, "add", 2, -1, {"ARCHIVE", "PATH"}},
    {kCommandDelete, "delete", 2, -1, {"ARCHIVE", "PATTERN"}},
};

// Written out by hand for error texts, so it must be kept in step with kCommandInfos.
static const char kCommandNames[] = "pack, unpack, list, verify, cat, diff, add, delete or help";

const char* CommandName(CliCommand command)
{
    for (const CommandInfo& info : kCommandInfos)
        if (info.command == command)
            return info.name;
    return "";
}

// The match is exact and case-sensitive. The pointer leads into the static table, so it stays
// valid for the whole run.
static const CommandInfo* FindCommand(const char* name)
{
    for (const CommandInfo& info : kCommandInfos)
        if (strcmp(info.name, name) == 0)
            return &info;
    return nullptr;
}

// Takes the full name without the dashes. A shortened name is not accepted, even when it fits one
// option; UnknownOptionHint then suggests the full one.
static const OptionInfo* FindLongOption(const std::string& name)
{
    for (const OptionInfo& info : kOptionInfos)
        if (name == info.long_name)
            return &info;
    return nullptr;
}

static const OptionInfo* FindShortOption(char name)
{
    // Rows without a short form hold 0 and are passed over.
    for (const OptionInfo& info : kOptionInfos)
        if (info.short_name && info.short_name == name)
            return &info;
    return nullptr;
}

// What to say after "unknown option '--name'": a word the user may have meant, or the
// ways a password is given when one was typed on the command line.
static std::string UnknownOptionHint(const std::string& name, CliCommand command)
{
    const unsigned bit = 1u << command;
    // These words get an explanation instead of a guess at the spelling. Commands that accept no
    // password option are told so, and pack and verify are told the three ways to give one.
    if (name == "password" || name == "pass" || name == "passwd") {
        if (!(kPack & bit) && !(kVerify & bit))
            return std::string(": '") + CommandName(command) + "' takes no password";
        return ": a password is never taken from the command line, where other users could read it; give "
               "--password-env VAR, --password-file FILE or --ask-password";
    }
    // Options of this command first; a name that starts one of them alone is meant too.
    std::vector<std::string> own, others, started;
    for (const OptionInfo& info : kOptionInfos) {
        (info.commands & bit ? own : others).push_back(info.long_name);
        // Collects the options of this command that begin with what was typed. For unpack, "keep"
        // begins keep-old-files alone; for pack, "no" begins both no-compress and no-sync.
        if ((info.commands & bit) && !name.empty() && strncmp(info.long_name, name.c_str(), name.size()) == 0)
            started.push_back(info.long_name);
    }
    std::string closest = ClosestWord(name, own);
    // A beginning shared by several options says nothing about which was meant, so it is used only
    // when it fits exactly one.
    if (closest.empty() && started.size() == 1)
        closest = started[0];
    // Options of other commands come last: suggesting one is still useful for a misspelling,
    // though this command will refuse it.
    if (closest.empty())
        closest = ClosestWord(name, others);
    return closest.empty() ? std::string() : "; did you mean '--" + closest + "'?";
}

// What to say after "unknown command 'word'": the command meant, when one is close.
static std::string UnknownCommandHint(const std::string& word)
{
    std::vector<std::string> names;
    for (const CommandInfo& info : kCommandInfos)
        names.push_back(info.name);
    std::string closest = ClosestWord(word, names);
    return closest.empty() ? std::string() : "; did you mean '" + closest + "'?";
}

// Gives the value each field keeps when its option is not typed. ApplyOption touches only the
// fields of options it sees, so a new field without a line here would have no defined default.
static void InitOptions(CliOptions* options)
{
    options->command = kCommandNone;
    options->show_help = 0;
    options->show_version = 0;
    options->operands.clear();
    options->no_compress = kDefaultNoCompress;
    // kPasswordNone also serves SetPasswordSource as the sign that no password option has been
    // seen yet.
    options->password_source = kPasswordNone;
    options->password_origin.clear();
    options->name_codepage.clear();
    // 0 is not "no threads" but one per core.
    options->threads = 0;
    options->level = kCompressionLevel;
    options->quiet = 0;
    options->progress = kProgressAuto;
    options->names_only = 0;
    options->json = 0;
    options->keep_old_files = 0;
    options->skip_old_files = 0;
    options->dry_run = 0;
    options->update = 0;
    options->rehash = 0;
    options->no_sync = 0;
    options->as_name.clear();
    options->excludes.clear();
    options->exclude_files.clear();
}

static int IsListSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';';
}

// Brings a typed list to extensions separated by single spaces: " *.ogg,, .wav" becomes "ogg wav".
// An empty list, or one of separators alone, succeeds with an empty result, which means that every
// file is compressed. Letter case is kept as typed. The result replaces the earlier list, so a
// second -n does not add to the first.
int NormalizeExtensions(const std::string& typed, std::string* normalized, std::string* error)
{
    normalized->clear();
    size_t i = 0;
    while (i < typed.size()) {
        while (i < typed.size() && IsListSeparator(typed[i]))
            i++;
        size_t end = i;
        while (end < typed.size() && !IsListSeparator(typed[end]))
            end++;
        // Nothing but separators was left, as after the comma in "ogg,".
        if (end == i)
            break;
        std::string token = typed.substr(i, end - i);
        i = end;
        // "*.ogg" and ".ogg" are how people write the extension ogg.
        size_t start = token[0] == '*' ? 1 : 0;
        // For "*.ogg" start goes from 1 to 2, for ".ogg" from 0 to 1. A lone "*" or "." leaves
        // nothing and is refused below.
        if (start < token.size() && token[start] == '.')
            start++;
        std::string extension = token.substr(start);
        // An inner dot or wildcard is refused too: "tar.gz" and "o?g" are errors.
        if (extension.empty() || extension.find_first_of("/\\*.?") != std::string::npos) {
            *error = "'" + token + "' is not an extension (write ogg, .ogg or *.ogg)";
            return 0;
        }
        if (!normalized->empty())
            *normalized += ' ';
        *normalized += extension;
    }
    return 1;
}

// A whole number of at most max_digits decimal digits, nothing else.
static int ParseDigits(const std::string& text, size_t max_digits, int* value)
{
    // The limit on length also keeps the sum below from overflowing, so max_digits must stay small
    // enough for an int. Signs and spaces are refused by the digit test, and leading zeros count
    // as digits.
    if (text.empty() || text.size() > max_digits)
        return 0;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + (c - '0');
    }
    *value = number;
    return 1;
}

static int ParseThreadCount(const std::string& text, int* threads)
{
    // Four digits give the range 0 to 9999 that the error text in ApplyOption names.
    return ParseDigits(text, 4, threads);
}

// A compression level, 1 to 12, as decimal digits.
static int ParseLevel(const std::string& text, int* level)
{
    // Parsed into a local first, so *level keeps its old value when the text is refused. "06" is
    // level 6; "0" and "13" are out of range, and "100" is too long.
    int value = 0;
    if (!ParseDigits(text, 2, &value))
        return 0;
    if (value < kMinCompressionLevel || value > kMaxCompressionLevel)
        return 0;
    *level = value;
    return 1;
}

static int SetPasswordSource(PasswordSource source, const std::string& origin, const std::string& spelled,
                             CliOptions* options, std::string* error)
{
    // Any second password option is refused, the same one repeated included, so it is never a
    // question of which one wins.
    if (options->password_source != kPasswordNone) {
        *error = "only one of --password-env, --password-file and --ask-password may be given";
        return 0;
    }
    // An empty variable or file name is caught here, where the option can still be named. Asking
    // on the terminal has no origin, so it is exempt.
    if (source != kPasswordAsk && origin.empty()) {
        *error = "option '" + spelled + "' needs a non-empty argument";
        return 0;
    }
    options->password_source = source;
    options->password_origin = origin;
    return 1;
}

// Applies one option with its value (when it takes one). spelled is the option as typed.
static int ApplyOption(const OptionInfo& info, const std::string& spelled, const std::string& value,
                       CliOptions* options, std::string* error)
{
    // Flags may be repeated without effect. For options with one value the last one typed wins,
    // except the password options, where SetPasswordSource refuses a second.
    switch (info.id) {
    case kOptionHelp:
        options->show_help = 1;
        return 1;
    case kOptionNoCompress:
        // On failure *error holds the reason from NormalizeExtensions, and the option's name is
        // put in front of it.
        if (!NormalizeExtensions(value, &options->no_compress, error)) {
            *error = "invalid value for option '" + spelled + "': " + *error;
            return 0;
        }
        return 1;
    case kOptionPasswordEnv:
        return SetPasswordSource(kPasswordEnv, value, spelled, options, error);
    case kOptionPasswordFile:
        return SetPasswordSource(kPasswordFile, value, spelled, options, error);
    case kOptionAskPassword:
        return SetPasswordSource(kPasswordAsk, "", spelled, options, error);
    case kOptionNameCodepage:
        // Stored as typed; an unknown code page is not noticed during parsing.
        options->name_codepage = value;
        return 1;
    case kOptionThreads:
        if (!ParseThreadCount(value, &options->threads)) {
            *error = "invalid thread count '" + value + "' for option '" + spelled + "' (0 to 9999; 0 means all cores)";
            return 0;
        }
        return 1;
    case kOptionQuiet:
        options->quiet = 1;
        return 1;
    case kOptionProgress:
        if (value == "auto")
            options->progress = kProgressAuto;
        else if (value == "always")
            options->progress = kProgressAlways;
        else if (value == "never")
            options->progress = kProgressNever;
        else {
            *error = "invalid value '" + value + "' for option '" + spelled + "' (auto, always or never)";
            return 0;
        }
        return 1;
    case kOptionNames:
        options->names_only = 1;
        return 1;
    case kOptionJson:
        options->json = 1;
        return 1;
    case kOptionKeepOldFiles:
    case kOptionSkipOldFiles:
        // Looks at the other option's flag, so the conflict is found whichever comes first.
        // Repeating the same one is accepted.
        if (info.id == kOptionKeepOldFiles ? options->skip_old_files : options->keep_old_files) {
            *error = "only one of --keep-old-files (-k) and --skip-old-files may be given";
            return 0;
        }
        (info.id == kOptionKeepOldFiles ? options->keep_old_files : options->skip_old_files) = 1;
        return 1;
    case kOptionExclude:
        // Patterns add up in the order typed. Those from files are kept apart in exclude_files, of
        // which only the names are stored here.
        options->excludes.push_back(value);
        return 1;
    case kOptionExcludeFrom:
        options->exclude_files.push_back(value);
        return 1;
    case kOptionDryRun:
        options->dry_run = 1;
        return 1;
    case kOptionUpdate:
        options->update = 1;
        return 1;
    case kOptionRehash:
        options->rehash = 1;
        return 1;
    case kOptionNoSync:
        options->no_sync = 1;
        return 1;
    case kOptionAs:
        // An empty as_name is what InitOptions sets, so an empty value would look like an option
        // not given.
        if (value.empty()) {
            *error = "option '" + spelled + "' needs a non-empty argument";
            return 0;
        }
        options->as_name = value;
        return 1;
    case kOptionLevel:
        if (!ParseLevel(value, &options->level)) {
            *error = "invalid compression level '" + value + "' for option '" + spelled + "' (1 to 12)";
            return 0;
        }
        return 1;
    }
    // Each OptionId has a case that returns, so this line serves the compiler. A new id without a
    // case would be accepted here and do nothing.
    return 1;
}

// Tells an option of another command from an unknown one, so the user learns that the spelling was
// right.
static int CheckApplies(const OptionInfo& info, const std::string& spelled, CliCommand command, std::string* error)
{
    if (info.commands & (1u << command))
        return 1;
    *error = "option '" + spelled + "' does not apply to '" + CommandName(command) + "'";
    return 0;
}

// "--name", "--name=value" or "--name value"; *index moves past what was used.
static int ParseLongOption(int argc, char** argv, int* index, CliOptions* options, std::string* error)
{
    std::string arg = argv[*index];
    // The first '=' ends the name, so "--exclude=a=b" gives the value "a=b". The name in error
    // texts never includes the value.
    size_t equals = arg.find('=');
    std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::string spelled = "--" + name;
    const OptionInfo* info = FindLongOption(name);
    if (!info) {
        *error = "unknown option '" + spelled + "'" + UnknownOptionHint(name, options->command);
        return 0;
    }
    if (!CheckApplies(*info, spelled, options->command, error))
        return 0;
    std::string value;
    if (!info->takes_value) {
        if (equals != std::string::npos) {
            *error = "option '" + spelled + "' takes no argument";
            return 0;
        }
    } else if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
    } else if (*index + 1 < argc) {
        // The next word is taken whatever it looks like, even when it starts with '-'. Moving
        // *index keeps the loop in ParseCommandLine from reading it again.
        value = argv[++*index];
    } else {
        *error = "option '" + spelled + "' needs an argument";
        return 0;
    }
    return ApplyOption(*info, spelled, value, options, error);
}

// "-q", "-j4", "-j 4" and bundles such as "-qj4"; *index moves past what was used.
static int ParseShortOptions(int argc, char** argv, int* index, CliOptions* options, std::string* error)
{
    const char* arg = argv[*index];
    // Walks the bundle letter by letter. In "-qj4" q is applied as a flag, then j takes the rest,
    // "4", as its value and ends the word.
    for (int i = 1; arg[i]; i++) {
        std::string spelled = std::string("-") + arg[i];
        const OptionInfo* info = FindShortOption(arg[i]);
        if (!info) {
            *error = "unknown option '" + spelled + "'";
            return 0;
        }
        if (!CheckApplies(*info, spelled, options->command, error))
            return 0;
        if (!info->takes_value) {
            if (!ApplyOption(*info, spelled, "", options, error))
                return 0;
            continue;
        }
        std::string value;
        if (arg[i + 1]) {
            // The whole rest is the value, with no '=' removed: "-j=4" gives "=4", which is
            // refused as a thread count.
            value = arg + i + 1;
        } else if (*index + 1 < argc) {
            value = argv[++*index];
        } else {
            *error = "option '" + spelled + "' needs an argument";
            return 0;
        }
        // Returns because a value uses up the word; letters after it were part of the value.
        return ApplyOption(*info, spelled, value, options, error);
    }
    return 1;
}

static int CheckOperandCount(const CommandInfo& info, const CliOptions& options, std::string* error)
{
    int count = (int)options.operands.size();
    // Names what is lacking: 'pak pack data' has one operand, so the text is "missing ARCHIVE";
    // 'pak pack' gives "missing FOLDER and ARCHIVE".
    if (count < info.min_operands) {
        *error = std::string("missing ") + info.operand_names[count];
        for (int i = count + 1; i < info.min_operands; i++)
            *error += std::string(" and ") + info.operand_names[i];
        return 0;
    }
    if (info.max_operands >= 0 && count > info.max_operands) {
        *error = "too many arguments (first extra: '" + options.operands[info.max_operands] + "')";
        return 0;
    }
    // An empty path would quietly stand for the current directory.
    for (int i = 0; i < info.min_operands; i++) {
        if (options.operands[i].empty()) {
            *error = std::string("the ") + info.operand_names[i] + " argument is empty";
            return 0;
        }
    }
    return 1;
}

// 1 when arg, an option, takes the argument after it as its value ("-n" or "--exclude",
// not "-nogg" or "--exclude=x"). Unknown options take nothing; the parse reports them.
static int OptionTakesNext(const char* arg)
{
    // Must agree with ParseLongOption and ParseShortOptions on when the next word is used. If it
    // did not, CommandFirst would take a value for the command or the command for a value.
    if (arg[1] == '-') {
        std::string name = arg + 2;
        if (name.find('=') != std::string::npos)
            return 0;
        const OptionInfo* info = FindLongOption(name);
        return info && info->takes_value;
    }
    for (int i = 1; arg[i]; i++) {
        const OptionInfo* info = FindShortOption(arg[i]);
        if (!info)
            return 0;
        // In "-qj" the value option ends the word, so the next word belongs to it; in "-qj4" the
        // value is already there.
        if (info->takes_value)
            return arg[i + 1] == 0;
    }
    return 0;
}

static int IsVersionOption(const char* arg)
{
    return strcmp(arg, "--version") == 0 || strcmp(arg, "-V") == 0;
}

// Options may stand before the command ("pak -q pack ..."): the words are put in the
// order command, leading options, the rest. -V and --version are taken out and noted.
static std::vector<const char*> CommandFirst(int argc, char** argv, CliOptions* options)
{
    // The words are pointers into argv and are not copied, so argv must outlive the result.
    std::vector<const char*> leading;
    int command_at = -1;
    for (int i = 1; i < argc && command_at < 0; i++) {
        const char* arg = argv[i];
        // A lone "-" counts as a word, not an option. "--" ends the search as well, but is not a
        // command.
        if (arg[0] != '-' || !arg[1] || strcmp(arg, "--") == 0) {
            command_at = i;
        } else if (IsVersionOption(arg)) {
            options->show_version = 1;
        } else {
            leading.push_back(arg);
            // Keeps the value beside its option. Without this, 'pak -j 4 pack data a.pak' would
            // take "4" for the command; with it the words become pack, -j, 4, data, a.pak.
            if (OptionTakesNext(arg) && i + 1 < argc)
                leading.push_back(argv[++i]);
        }
    }
    std::vector<const char*> words;
    words.push_back(argv[0]);
    // The second place is always filled, with an empty string when there is no command, so
    // ParseCommandLine can read words[1] without checking the size.
    if (command_at >= 0 && strcmp(argv[command_at], "--") != 0)
        words.push_back(argv[command_at]);
    else
        words.push_back("");
    words.insert(words.end(), leading.begin(), leading.end());
    for (int i = command_at >= 0 ? command_at + 1 : argc; i < argc; i++)
        words.push_back(argv[i]);
    return words;
}

// Before any command only --help is known; version was taken out already.
static int ParseWithoutCommand(const std::vector<const char*>& words, CliOptions* options, std::string* error)
{
    // Starts after the program name and the empty command. With help or version asked for, other
    // leading options are not examined at all.
    for (size_t i = 2; i < words.size(); i++) {
        if (strcmp(words[i], "--help") == 0 || strcmp(words[i], "-h") == 0)
            options->show_help = 1;
    }
    if (options->show_help || options->show_version)
        return 1;
    *error = std::string("missing command (") + kCommandNames + ")";
    return 0;
}

int ParseCommandLine(int argc, char** argv, CliOptions* options, std::string* error)
{
    InitOptions(options);
    std::vector<const char*> words = CommandFirst(argc, argv, options);
    // An empty string typed as the command also ends here and is reported as a missing command.
    if (!words[1][0])
        return ParseWithoutCommand(words, options, error);
    const CommandInfo* command = FindCommand(words[1]);
    if (!command) {
        *error = std::string("unknown command '") + words[1] + "' (" + kCommandNames + ")" +
                 UnknownCommandHint(words[1]);
        return 0;
    }
    // Set before any option is read, because CheckApplies and UnknownOptionHint depend on it.
    options->command = command->command;
    int count = (int)words.size();
    // The option parsers take char** but only read the words. The cast lets them work on the
    // reordered list instead of argv.
    char** args = const_cast<char**>(words.data());
    int options_done = 0;
    for (int i = 2; i < count; i++) {
        const char* arg = args[i];
        int ok = 1;
        // The first "--" is dropped and makes everything after it an operand, so a folder called
        // "-data" can be named. A later "--" is an operand itself. A lone "-" is an operand too,
        // since the tests below want a second character.
        if (!options_done && strcmp(arg, "--") == 0)
            options_done = 1;
        else if (!options_done && arg[0] == '-' && arg[1] == '-')
            ok = ParseLongOption(count, args, &i, options, error);
        else if (!options_done && arg[0] == '-' && arg[1])
            ok = ParseShortOptions(count, args, &i, options, error);
        else
            options->operands.push_back(arg);
        if (!ok) {
            *error = std::string(command->name) + ": " + *error;
            return 0;
        }
    }
    // Comes before the operand count, so 'pak pack --help' works without a folder. A bad option in
    // the same line has already failed in the loop.
    if (options->show_help || options->show_version)
        return 1;
    if (!CheckOperandCount(*command, *options, error)) {
        *error = std::string(command->name) + ": " + *error;
        return 0;
    }
    return 1;
}

// The command named name, for "pak help NAME"; kCommandNone when there is none.
CliCommand FindCommandByName(const std::string& name)
{
    const CommandInfo* info = FindCommand(name.c_str());
    return info ? info->command : kCommandNone;
}

// Gives the ending of an error text, such as "; did you mean 'pack'?", or an empty string when no
// command is close, so a caller can append it as it is.
std::string CommandSuggestion(const std::string& word)
{
    return UnknownCommandHint(word);
}
