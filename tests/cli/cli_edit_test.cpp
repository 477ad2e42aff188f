// pak add and pak delete: an archive edited without its folder is what a full pack of the
// edited folder writes, byte for byte; what cannot be done leaves the archive as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "cli/pak_process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The folder packed first: files at two depths, a stored one, an empty one.
void WriteOriginal(const std::string& data)
{
    // The edit cases below build on these five files by name: they replace Level.txt and delete
    // ReadMe.txt, Empty.txt, the only .ogg and the Sub folder. A change here has to be followed
    // through their patterns and their equivalent steps.
    WriteBytes(data + "/ReadMe.txt", GameTextLike(2000));
    WriteBytes(data + "/Music/Theme.ogg", RandomBytes(1500, 3));
    WriteBytes(data + "/Sub/Level.txt", GameTextLike(5000));
    WriteBytes(data + "/Sub/Deep/Notes.txt", "notes");
    WriteBytes(data + "/Empty.txt", "");
}

// One edit and the folder change it must amount to. The original is packed, prepare puts the
// incoming files in place and edit runs on the archive; separately, equivalent changes a second
// copy of the original, which is packed whole with the same pack_options. Both archives must then
// be equal.
struct EditCase {
    std::string label;
    std::vector<std::string> pack_options;  // of the first pack, and of the full pack compared with
    // Files the edit takes, written into the folder it is run from, which the edit does not see whole.
    std::function<void(const std::string& dir)> prepare;
    std::vector<std::string> edit;  // the command after "pak"
    // The folder a full pack must make the same archive from: the original, changed so.
    std::function<void(const std::string& data)> equivalent;
};

// Takes head by value, so the caller's list stays as it was and a temporary can be extended and
// handed back. Nested calls keep options ahead of operands: {"pack", "-q"}, {"-n", "txt"} and
// {"data", "game.pak"} give pack -q -n txt data game.pak.
std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Equality of whole files checks entry order, names, methods and stored bytes at once, so an edit
// that merely appended its entry at the end would fail wherever a full pack puts that entry
// earlier.
TEST(EditArchiveTest, EqualsAFullPackOfTheEditedFolder)
{
    // Goes to the two packs only. The edit commands of the protected cases name no password
    // option, so their result can match the full pack only if the edit keeps the archive's
    // protection without being told of it.
    const std::vector<std::string> password = {"--password-env", "PW"};
    // The delete cases take nothing from disk, so they have no files to prepare.
    auto none = [](const std::string&) {};
    // Where a case adds files, prepare and equivalent must write the same content, down to the
    // seed of RandomBytes. Cases with -n or --level repeat the option in the edit, so that the new
    // entry is made as the full pack makes it.
    const EditCase cases[] = {
        {"a file added at the top", {},
         [](const std::string& dir) { WriteBytes(dir + "/data/Aaa.txt", GameTextLike(300)); },
         {"add", "game.pak", "data/Aaa.txt"},
         [](const std::string& data) { WriteBytes(data + "/Aaa.txt", GameTextLike(300)); }},
        {"a file added between others of a sub-folder", {},
         [](const std::string& dir) { WriteBytes(dir + "/data/Sub/Deep2.txt", "between deep and level"); },
         {"add", "game.pak", "data/Sub/Deep2.txt"},
         [](const std::string& data) { WriteBytes(data + "/Sub/Deep2.txt", "between deep and level"); }},
        {"a file replaced", {},
         [](const std::string& dir) { WriteBytes(dir + "/data/Sub/Level.txt", "a new level"); },
         {"add", "game.pak", "data/Sub/Level.txt"},
         [](const std::string& data) { WriteBytes(data + "/Sub/Level.txt", "a new level"); }},
        {"a folder added", {},
         [](const std::string& dir) {
             WriteBytes(dir + "/data/Maps/One.txt", "map one");
             WriteBytes(dir + "/data/Maps/Two/Two.png", RandomBytes(700, 4));
         },
         {"add", "game.pak", "data/Maps"},
         [](const std::string& data) {
             WriteBytes(data + "/Maps/One.txt", "map one");
             WriteBytes(data + "/Maps/Two/Two.png", RandomBytes(700, 4));
         }},
        {"two paths, one stored by the list", {},
         [](const std::string& dir) {
             // The edit names Zed.txt before Second.ogg and spells the paths with './' and '//':
             // neither the order of the operands nor the spelling may show in the archive.
             WriteBytes(dir + "/data/Music/Second.ogg", RandomBytes(900, 5));
             WriteBytes(dir + "/data/Zed.txt", "last");
         },
         {"add", "game.pak", "./data/Zed.txt", "data//Music/Second.ogg"},
         [](const std::string& data) {
             WriteBytes(data + "/Music/Second.ogg", RandomBytes(900, 5));
             WriteBytes(data + "/Zed.txt", "last");
         }},
        {"renamed with --as", {},
         [](const std::string& dir) { WriteBytes(dir + "/incoming.txt", "moved in"); },
         {"add", "--as", "Data/Sub/Moved.TXT", "game.pak", "incoming.txt"},
         [](const std::string& data) { WriteBytes(data + "/Sub/Moved.txt", "moved in"); }},
        {"added to a protected archive", password,
         [](const std::string& dir) { WriteBytes(dir + "/data/New.txt", "new"); },
         {"add", "game.pak", "data/New.txt"},
         [](const std::string& data) { WriteBytes(data + "/New.txt", "new"); }},
        {"added under another list", {"-n", "txt"},
         [](const std::string& dir) { WriteBytes(dir + "/data/New.txt", "stored as text"); },
         {"add", "-n", "txt", "game.pak", "data/New.txt"},
         [](const std::string& data) { WriteBytes(data + "/New.txt", "stored as text"); }},
        {"added at another level", {"--level", "12"},
         [](const std::string& dir) { WriteBytes(dir + "/data/Sub/Long.txt", GameTextLike(9000)); },
         {"add", "--level", "12", "game.pak", "data/Sub/Long.txt"},
         [](const std::string& data) { WriteBytes(data + "/Sub/Long.txt", GameTextLike(9000)); }},
        {"a file deleted", {}, none, {"delete", "game.pak", "data/readme.txt"},
         [](const std::string& data) { fs::remove(data + "/ReadMe.txt"); }},
        {"a folder deleted", {}, none, {"delete", "game.pak", "data/sub"},
         [](const std::string& data) { fs::remove_all(data + "/Sub"); }},
        {"several patterns", {}, none, {"delete", "game.pak", "*.ogg", "data/Sub/Deep/*"},
         [](const std::string& data) {
             // Removing the whole folders equals the two patterns only because Theme.ogg is the
             // one file in Music and Notes.txt the one file in Sub/Deep.
             fs::remove_all(data + "/Music");
             fs::remove_all(data + "/Sub/Deep");
         }},
        {"deleted from a protected archive", password, none, {"delete", "game.pak", "data/empty.txt"},
         [](const std::string& data) { fs::remove(data + "/Empty.txt"); }},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        // Set for every case, but without effect on the packs unless pack_options names PW.
        std::vector<PakEnv> env = {{"PW", "secret"}};
        WriteOriginal(dir.Sub("data"));
        ASSERT_EQ(RunPak(Joined(Joined({"pack", "-q"}, c.pack_options), {"data", "game.pak"}), dir.path, env).exit_code,
                  0);
        // Has to come after the first pack: files written earlier would already be in the archive,
        // and the add would have nothing new to bring.
        c.prepare(dir.path);
        PakRun edit = RunPak(c.edit, dir.path, env);
        ASSERT_EQ(edit.exit_code, 0) << edit.err;
        EXPECT_TRUE(Contains(edit.out, HostLines("\nPack successful!\n"))) << edit.out;

        // A second root lets the compared folder be called data as well; the folder's name starts
        // every entry name, so another name would make the archives differ.
        TempDir other;
        WriteOriginal(other.Sub("data"));
        c.equivalent(other.Sub("data"));
        ASSERT_EQ(RunPak(Joined(Joined({"pack", "-q"}, c.pack_options), {"data", "full.pak"}), other.path, env).exit_code,
                  0);
        // Compared inside EXPECT_TRUE so that a failure prints the message below and not two
        // binary archives.
        EXPECT_TRUE(ReadBytes(dir.Sub("game.pak")) == ReadBytes(other.Sub("full.pak")))
            << "the edited archive differs from a full pack";
    }
}

// Entries the edit keeps are copied as they are stored, even those a pack would not write.
TEST(EditArchiveTest, KeptEntriesAreCopiedAsStored)
{
    TempDir dir;
    // Compressed by zlib, not by the libdeflate a pack uses: its bytes must come through as they are.
    std::string text = GameTextLike(4000);
    WriteBytes(dir.Sub("old.pak"), CraftArchive({{"data\\a.txt", text, true}, {"data\\b.txt", "bbb", false}}));
    // Must be read before the add, which rewrites old.pak in place; old_view is read from these
    // bytes and is used with them below.
    std::string before = ReadBytes(dir.Sub("old.pak"));
    ArchiveView old_view = ReadArchive(before);
    ASSERT_TRUE(old_view.ok);
    WriteBytes(dir.Sub("data/c.txt"), "ccc");
    PakRun add = RunPak({"add", "-q", "old.pak", "data/c.txt"}, dir.path);
    ASSERT_EQ(add.exit_code, 0) << add.err;
    std::string after = ReadBytes(dir.Sub("old.pak"));
    ArchiveView view = ReadArchive(after);
    ASSERT_TRUE(view.ok);
    // An assertion, not an expectation: the indexing below needs all three records to exist.
    ASSERT_EQ(view.records.size(), 3u);
    EXPECT_EQ(view.records[0].name, "data\\a.txt");
    EXPECT_EQ(view.records[1].name, "data\\b.txt");
    EXPECT_EQ(view.records[2].name, "data\\c.txt");
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(view.records[i].flags, old_view.records[i].flags);
        // Compares the bytes as stored, not the unpacked content: an entry unpacked and compressed
        // again would have the same content and slip through. Each record is looked up in its own
        // archive, so its offset is free to move.
        EXPECT_EQ(StoredData(after, view.records[i]), StoredData(before, old_view.records[i]));
    }
    EXPECT_EQ(EntryContent(after, view.records[2]), "ccc");
    EXPECT_EQ(RunPak({"verify", "-q", "old.pak"}, dir.path).exit_code, 0);
}

// An edit that must fail, with the exit code and the reason it must give.
struct RefusedCase {
    std::string label;
    std::vector<std::string> args;
    // 2 where the command line itself is wrong (--as with two paths, no PATTERN), 1 where the
    // command is well formed but cannot be carried out.
    int exit_code;
    std::string message;  // a part of standard error
};

// What cannot be done is told, and the archive stays byte for byte as it was.
TEST(EditArchiveTest, RefusedEditsLeaveTheArchive)
{
    // A refusal covers the whole edit. With the patterns data/readme.txt and nothing*, the first
    // matches an entry, yet the second matches none, so readme.txt must stay too.
    const RefusedCase cases[] = {
        {"a missing file", {"add", "game.pak", "data/Missing.txt"}, 1, "cannot add 'data/Missing.txt': no such file"},
        {"a path with ..", {"add", "game.pak", "data/../data/ReadMe.txt"}, 1, "a path with '..' names no entry"},
        {"an absolute path", {"add", "game.pak", "/etc/hostname"}, 1, "not a relative path"},
        {"a .pak file", {"add", "game.pak", "data/inner.pak"}, 1, "a pack never stores .pak files"},
        {"--as with two paths", {"add", "--as", "x.txt", "game.pak", "data/ReadMe.txt", "data/Sub"}, 2,
         "--as renames a single file"},
        {"--as on a folder", {"add", "--as", "x", "game.pak", "data/Sub"}, 1, "not a folder"},
        {"--as with ..", {"add", "--as", "../x.txt", "game.pak", "data/ReadMe.txt"}, 1, "'..'"},
        {"not an archive", {"add", "data/ReadMe.txt", "data/Sub/Level.txt"}, 1, "not a PAK archive"},
        {"a file where a folder of the archive is", {"add", "--as", "data/sub", "game.pak", "data/ReadMe.txt"}, 1,
         "it is a folder of the archive"},
        {"a folder where a file of the archive is", {"add", "--as", "data/readme.txt/x.txt", "game.pak", "data/ReadMe.txt"},
         1, "a file of the archive has the name of its folder"},
        {"a pattern that matches nothing", {"delete", "game.pak", "data/readme.txt", "nothing*"}, 1,
         "no entry of archive 'game.pak' matches the pattern 'nothing*'"},
        {"a pattern without the top folder", {"delete", "game.pak", "sub"}, 1, "try 'data/sub'"},
        {"every entry", {"delete", "game.pak", "*"}, 1, "no entry would be left"},
        {"no pattern", {"delete", "game.pak"}, 2, "missing PATTERN"},
        {"a hard link to the archive", {"add", "game.pak", "data/hard.txt"}, 1,
         "cannot add 'data/hard.txt': it is the archive being added to"},
#ifndef _WIN32
        {"a symbolic link to the archive", {"add", "game.pak", "data/link.txt"}, 1,
         "cannot add 'data/link.txt': it is the archive being added to"},
        {"the archive through a linked folder", {"add", "game.pak", "up/game.pak.txt"}, 1,
         "it is the archive being added to"},
#endif
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        WriteOriginal(dir.Sub("data"));
        ASSERT_EQ(RunPak({"pack", "-q", "data", "game.pak"}, dir.path).exit_code, 0);
        // This file and the links are made after the pack: the hard link needs a finished archive
        // to point to, and none of them should be part of what was packed.
        WriteBytes(dir.Sub("data/inner.pak"), "not packed");
        // The links to the archive end in .txt, so the rule against .pak names cannot be what
        // refuses them; the edit has to notice that they lead to the archive itself.
        fs::create_hard_link(dir.Sub("game.pak"), dir.Sub("data/hard.txt"));
#ifndef _WIN32
        // A relative target is resolved from the link's own folder, here data, hence the '..'.
        fs::create_symlink("../game.pak", dir.Sub("data/link.txt"));
        // Leads back to the test folder, so up/game.pak.txt goes through this link to
        // game.pak.txt, and through the next one to game.pak.
        fs::create_directory_symlink(".", dir.Sub("up"));
        fs::create_symlink("game.pak", dir.Sub("game.pak.txt"));
#endif
        // Taken for each case from its own fresh archive, so damage done by one case cannot hide
        // in the next.
        std::string before = ReadBytes(dir.Sub("game.pak"));
        PakRun run = RunPak(c.args, dir.path);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_TRUE(ReadBytes(dir.Sub("game.pak")) == before);
    }
}

// The cache the edit leaves lets the next update reuse what the edit kept and added.
TEST(EditArchiveTest, UpdateAfterAnEditReusesItsEntries)
{
    TempDir dir;
    WriteOriginal(dir.Sub("data"));
    ASSERT_EQ(RunPak({"pack", "-q", "data", "game.pak"}, dir.path).exit_code, 0);
    WriteBytes(dir.Sub("data/Sub/New.txt"), GameTextLike(100));
    ASSERT_EQ(RunPak({"add", "-q", "game.pak", "data/Sub/New.txt"}, dir.path).exit_code, 0);
    // By content, so that the count does not depend on the clock.
    PakRun update = RunPak({"pack", "--update", "--rehash", "data", "game.pak"}, dir.path);
    ASSERT_EQ(update.exit_code, 0) << update.err;
    // The counts cover the folder's six files, the five originals and New.txt: 4 reused + 2 packed
    // = 6. A file added to WriteOriginal changes them.
    EXPECT_TRUE(Contains(update.out, "reused: 4 files from the old archive, packed: 2")) << update.out;
}

}  // namespace
