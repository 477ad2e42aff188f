// pak's password options: from a variable, a file or the terminal; the protection word; verify.
#include <gtest/gtest.h>

#include "cli/pak_process.h"
#include "cli/sample_folder.h"
#include "fuzz/reference_index.h"
#include "support/test_support.h"

namespace {

// PasswordHash of the passwords these tests use, computed once by a separate Python
// implementation of the hash as the README publishes it, and pasted here.
int32_t KnownPasswordHash(const std::string& password)
{
    static const struct {
        const char* password;
        int32_t hash;
    } known[] = {
        {"", 0},
        {"s3cret pass", 12657},
        {"file pass", 7295},
        {"no line end", 8956},
        {" spaces kept ", 49010},
        {"\xcf\xe0\xf0\xee\xeb\xfc", -355},                                   // Пароль in cp1251
        {"\xef\xe0\xf0\xee\xeb\xfc", -323},                                   // пароль in cp1251
        {"\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c", -26422},  // пароль in UTF-8
        {"typed secret", 29419},
    };
    if (password == std::string(254, 'x'))
        return -331271439;
    for (const auto& k : known) {
        if (password == k.password)
            return k.hash;
    }
    ADD_FAILURE() << "no independent hash for the password '" << password << "'";
    return 0;
}

// The protection word the header should hold for that password: its FAT fields, the
// published mask and the password's known hash, all XORed.
uint32_t ExpectedWord(const std::string& archive, const char* password)
{
    return ReferenceLe32(archive, 20) ^ ReferenceLe32(archive, 12) ^ ReferenceLe32(archive, 16) ^
           kPublishedProtectionMask ^ (uint32_t)KnownPasswordHash(password ? password : "");
}

uint32_t StoredWord(const std::string& archive)
{
    return ReferenceLe32(archive, 24);
}

// Puts the sample folder directly in dir, so the tests run pak from dir.path with Data and
// game.pak as plain names.
class PasswordTest : public ::testing::Test {
  protected:
    void SetUp() override { WriteSampleFolder(dir.Sub("Data")); }

    TempDir dir;
};

// Packs once, then verifies the same archive with the right password, a wrong one and none, so the
// three results differ by the password alone.
TEST_F(PasswordTest, FromEnvironmentSetsTheProtectionWordAndVerifies)
{
    const char* password = "s3cret pass";
    // The option receives the variable's name; the password itself reaches the child through its
    // environment.
    PakRun pack = RunPak({"pack", "--password-env", "PAK_TEST_PASSWORD", "Data", "game.pak"}, dir.path,
                         {{"PAK_TEST_PASSWORD", password}});
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_TRUE(Contains(pack.out, HostLines("\nThe game archive is protected by a password.\n\nPack successful!\n")))
        << pack.out;
    // Looks at both streams at once, for the start of the password rather than all of it, so a
    // partly printed one is caught too.
    EXPECT_FALSE(Contains(pack.out + pack.err, "s3cret"));
    std::string archive = ReadBytes(dir.Sub("game.pak"));
    EXPECT_EQ(StoredWord(archive), ExpectedWord(archive, password));
    // Rules out a word that ignores the password: it must differ from the one computed for a null
    // password.
    EXPECT_NE(StoredWord(archive), ExpectedWord(archive, nullptr));

    PakRun good = RunPak({"verify", "--password-env=PAK_TEST_PASSWORD", "game.pak"}, dir.path,
                         {{"PAK_TEST_PASSWORD", password}});
    EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
    EXPECT_TRUE(Contains(good.out, HostLines("\nprotection word: ok\n\nVerify successful!\n"))) << good.out;
    EXPECT_EQ(good.err, "");

    // This password differs from the right one in the case of its last letter, which must be
    // enough to fail.
    PakRun wrong = RunPak({"verify", "--password-env", "PAK_TEST_PASSWORD", "game.pak"}, dir.path,
                          {{"PAK_TEST_PASSWORD", "s3cret pasS"}});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.err, HostLines("ERROR: the password does not match the protection word.\n"
                                   "pak: archive 'game.pak' did not pass verification\n"));
    // The mismatch is reported on standard error; the ordinary log must not carry it as well.
    EXPECT_FALSE(Contains(wrong.out, "ERROR")) << wrong.out;

    // Without a password verify checks the data only, and says so.
    PakRun unchecked = RunPak({"verify", "game.pak"}, dir.path);
    // Leaving the password out is no failure: the exit code stays 0 and the note on standard error
    // is the sign that the check was skipped.
    EXPECT_EQ(unchecked.exit_code, 0);
    EXPECT_EQ(unchecked.err,
              HostLines("pak: the password of archive 'game.pak' was not checked (no password option given)\n"));
}

struct PasswordFileCase {
    std::string content;
    std::string password;  // what the first line gives
};

// Builds on PasswordTest, so each content is tried with a new fixture and its own pw.txt.
class PasswordFileTest : public PasswordTest, public ::testing::WithParamInterface<PasswordFileCase> {};

TEST_P(PasswordFileTest, FirstLineWithoutItsLineEndIsThePassword)
{
    WriteBytes(dir.Sub("pw.txt"), GetParam().content);
    PakRun pack = RunPak({"pack", "--password-file", "pw.txt", "Data", "game.pak"}, dir.path);
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    std::string archive = ReadBytes(dir.Sub("game.pak"));
    // Tests the first line against a word computed here, independently of how pak reads the file;
    // a line end or blank handled differently would change the word.
    EXPECT_EQ(StoredWord(archive), ExpectedWord(archive, GetParam().password.c_str()));
    // Verify reads the same file again, so both commands must cut the line alike. With -q a
    // success prints nothing on either stream.
    PakRun verify = RunPak({"verify", "-q", "--password-file=pw.txt", "game.pak"}, dir.path);
    EXPECT_EQ(verify.exit_code, 0) << verify.err;
    EXPECT_EQ(verify.out + verify.err, "");
}

// Only the line end is removed: "\r\n" goes as a pair, while the blanks around " spaces kept "
// belong to the password. A missing line end is accepted. 254 bytes is the longest password
// allowed; the error cases below try 255. In the UTF-8 case, 12 bytes in the file become 6 bytes
// to hash.
INSTANTIATE_TEST_SUITE_P(Files, PasswordFileTest,
                         ::testing::Values(PasswordFileCase{"file pass\n", "file pass"},
                                           PasswordFileCase{"file pass\r\nsecond line\r\n", "file pass"},
                                           PasswordFileCase{"no line end", "no line end"},
                                           PasswordFileCase{" spaces kept \n", " spaces kept "},
#ifdef _WIN32
                                           // Text in the ANSI code page is hashed as it is.
                                           PasswordFileCase{"\xcf\xe0\xf0\xee\xeb\xfc\n", "\xcf\xe0\xf0\xee\xeb\xfc"},
#else
                                           // A UTF-8 host's text is hashed in cp1251, as the window
                                           // program hashes it.
                                           PasswordFileCase{"\xd0\x9f\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c\n",
                                                            "\xcf\xe0\xf0\xee\xeb\xfc"},
#endif
                                           PasswordFileCase{std::string(254, 'x'), std::string(254, 'x')}));

struct PasswordErrorCase {
    std::vector<std::string> args;
    std::string file_content;  // written to pw.txt when has_file
    // Needed beside file_content, since an empty content alone could not tell an empty file from a
    // file that should not exist.
    bool has_file;
    std::string err;
};

class PasswordErrorTest : public PasswordTest, public ::testing::WithParamInterface<PasswordErrorCase> {};

TEST_P(PasswordErrorTest, NoArchiveIsWritten)
{
    if (GetParam().has_file)
        WriteBytes(dir.Sub("pw.txt"), GetParam().file_content);
    // A copy, because the parameter is const and the two paths still have to be added. The cases
    // list just the command and its password option.
    std::vector<std::string> args = GetParam().args;
    args.push_back("Data");
    args.push_back("game.pak");
    // The variable is set to an empty value for every case; the one that names it must be told
    // apart from the case whose variable is not set.
    PakRun pack = RunPak(args, dir.path, {{"PAK_TEST_EMPTY", ""}});
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(pack.out, "");
    EXPECT_EQ(pack.err, HostLines(GetParam().err));
    // Together with the empty standard output above, this shows that a bad password stops pack
    // before it creates the archive.
    EXPECT_FALSE(FileExists(dir.Sub("game.pak")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordErrorTest,
    ::testing::Values(
        // The option's argument is never echoed: a user may have typed the password itself there.
        PasswordErrorCase{{"pack", "--password-file", "nope.txt"},
                          "",
                          false,
                          "pak: cannot read the password file that --password-file names: No such file or directory\n"},
        PasswordErrorCase{{"pack", "--password-file", "pw.txt"},
                          "\nsecond line",
                          true,
                          "pak: the first line of the password file is empty; an archive password needs at "
                          "least one byte\n"},
        PasswordErrorCase{{"pack", "--password-file", "pw.txt"},
                          std::string(255, 'x') + "\n",
                          true,
                          "pak: the first line of the password file is longer than the 254 bytes a password "
                          "may have\n"},
        PasswordErrorCase{{"pack", "--password-env", "PAK_TEST_SURELY_UNSET"},
                          "",
                          false,
                          "pak: cannot read the password: the environment variable 'PAK_TEST_SURELY_UNSET' "
                          "(--password-env) is not set\n"},
        PasswordErrorCase{{"pack", "--password-env", "PAK_TEST_EMPTY"},
                          "",
                          false,
                          "pak: the environment variable 'PAK_TEST_EMPTY' (--password-env) is empty; an archive "
                          "password needs at least one byte\n"}));

#ifndef _WIN32
// A Russian Windows hashes the cp1251 bytes of a Cyrillic password; a UTF-8 host does the
// same by default, in a UTF-8 locale and in the plain C locale alike.
TEST_F(PasswordTest, CyrillicPasswordHashesInCp1251ByDefault)
{
    const char* utf8 = "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c";  // пароль
    const char* cp1251 = "\xef\xe0\xf0\xee\xeb\xfc";
    std::vector<PakEnv> env = {{"LC_ALL", "C.UTF-8"}, {"PW", utf8}};
    PakRun pack = RunPak({"pack", "--password-env", "PW", "Data", "game.pak"}, dir.path, env);
    ASSERT_EQ(pack.exit_code, 0) << pack.err;
    EXPECT_EQ(pack.err, "");
    std::string archive = ReadBytes(dir.Sub("game.pak"));
    EXPECT_EQ(StoredWord(archive), ExpectedWord(archive, cp1251));
    EXPECT_NE(StoredWord(archive), ExpectedWord(archive, utf8));

    for (const char* locale : {"C.UTF-8", "C"}) {
        PakRun good = RunPak({"verify", "-q", "--password-env", "PW", "game.pak"}, dir.path,
                             {{"LC_ALL", locale}, {"PW", utf8}});
        EXPECT_EQ(good.exit_code, 0) << locale << good.err;
        EXPECT_EQ(good.err, "") << locale;
    }
    PakRun named = RunPak({"verify", "-q", "--name-codepage=cp1251", "--password-env", "PW", "game.pak"}, dir.path, env);
    EXPECT_EQ(named.exit_code, 0) << named.err;

    // Kept raw, the UTF-8 bytes are hashed, with a warning that names the code page.
    PakRun plain = RunPak({"verify", "-q", "--name-codepage", "raw", "--password-env", "PW", "game.pak"}, dir.path, env);
    EXPECT_EQ(plain.exit_code, 1);
    EXPECT_EQ(plain.err.find("pak: warning: the password is not plain ASCII and is hashed as its UTF-8 bytes;"), 0u)
        << plain.err;
    EXPECT_TRUE(Contains(plain.err, "give --name-codepage cp1251 (or that code page) to hash it as that program does\n"))
        << plain.err;
    EXPECT_TRUE(Contains(plain.err, "ERROR: the password does not match the protection word.\n")) << plain.err;
    EXPECT_FALSE(Contains(plain.err, utf8));

    // A password that the code page cannot hold is refused without echoing it.
    PakRun refused = RunPak({"pack", "--password-env", "PW", "Data", "x.pak"}, dir.path,
                            {{"LC_ALL", "C.UTF-8"}, {"PW", "\xe6\x97\xa5"}});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "pak: the environment variable 'PW' (--password-env) cannot be written in code page "
                           "'cp1251'; --name-codepage raw keeps the bytes as they are\n");
    EXPECT_FALSE(FileExists(dir.Sub("x.pak")));
}
#endif

#ifndef _WIN32
// POSIX only: the child runs without a controlling terminal.
TEST_F(PasswordTest, AskPasswordWithoutTerminalFails)
{
    PakRun pack = RunPak({"pack", "--ask-password", "Data", "game.pak"}, dir.path);
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(pack.err.find("pak: cannot ask for the password: cannot open the terminal '/dev/tty': "), 0u)
        << pack.err;
    EXPECT_FALSE(FileExists(dir.Sub("game.pak")));
}

// POSIX only: the password typed on a pseudo-terminal is not echoed and protects the archive.
TEST_F(PasswordTest, AskPasswordOnTerminal)
{
    // Receives what appeared on the terminal, which is kept apart from the standard output and
    // error in the PakRun.
    std::string shown;
    // Prompts and answers go in pairs: the first text is typed for "Password: ", the second for
    // "Repeat password: ".
    PakRun pack = RunPakOnTerminal({"pack", "-q", "--ask-password", "Data", "game.pak"}, dir.path,
                                   {"Password: ", "Repeat password: "}, {"typed secret", "typed secret"}, &shown);
    ASSERT_EQ(pack.exit_code, 0) << pack.err << shown;
    EXPECT_TRUE(Contains(shown, "Password: ")) << shown;
    // The prompt must be visible but not the typed text, so echo has to be off while the password
    // is entered.
    EXPECT_FALSE(Contains(shown, "typed secret")) << shown;
    std::string archive = ReadBytes(dir.Sub("game.pak"));
    // The word ties the archive to exactly the typed text, without the Enter that ended the line.
    EXPECT_EQ(StoredWord(archive), ExpectedWord(archive, "typed secret"));

    // A password to check is asked for once.
    PakRun verify = RunPakOnTerminal({"verify", "--ask-password", "game.pak"}, dir.path, {"Password: "},
                                     {"typed secret"}, &shown);
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    // Pack asks twice because a typing slip would go unnoticed into the archive; in verify a slip
    // merely fails the check, so there must be no second prompt.
    EXPECT_FALSE(Contains(shown, "Repeat")) << shown;
}

TEST_F(PasswordTest, AskPasswordTypedDifferentlyTwiceFails)
{
    std::string shown;
    // Two different answers must stop pack while it is still asking, so no archive may exist
    // afterwards.
    PakRun pack = RunPakOnTerminal({"pack", "--ask-password", "Data", "game.pak"}, dir.path,
                                   {"Password: ", "Repeat password: "}, {"one", "two"}, &shown);
    EXPECT_EQ(pack.exit_code, 1);
    EXPECT_EQ(pack.err, "pak: the two passwords typed do not match\n");
    EXPECT_FALSE(FileExists(dir.Sub("game.pak")));
}
#endif

}  // namespace
