// The sample game folder for the pak command tests: a few files in nested, mixed-case folders.
#include "cli/sample_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"

// Builds two small folders of fixed files and holds the names expected after packing and unpacking
// the second. WriteSampleFolder takes its bytes from SampleContent, so a test can ask for the same
// bytes again. The two expected lists are written out by hand and must change with its paths. The
// archive checks parse bytes through ReadArchive and use non-fatal expectations, so a failure
// marks the test but lets it run on.
void WriteGame(const std::string& data)
{
    WriteBytes(data + "/ReadMe.txt", GameTextLike(3000));
    WriteBytes(data + "/Sub/Level.txt", GameTextLike(20000));
    WriteBytes(data + "/Sub/Deep/Notes.txt", "notes, notes and more notes");
    WriteBytes(data + "/Empty.txt", "");
    WriteBytes(data + "/Music/Theme.ogg", RandomBytes(3000, 11));
}

void ExpectUpdateIsFullPack(const PakRun& update, const std::string& archive, const std::string& full_archive,
                            int reused)
{
    EXPECT_TRUE(ReadBytes(archive) == ReadBytes(full_archive)) << "the update differs from a full pack";
    // The total comes from the archive itself: with 5 records and reused 4, the log must say
    // "packed: 1".
    int files = (int)ReadArchive(ReadBytes(archive)).records.size();
    std::string counts = "reused: " + std::to_string(reused) + " files from the old archive, packed: " +
                         std::to_string(files - reused);
    EXPECT_TRUE(Contains(update.out, counts)) << update.out;
}

std::string SampleContent(const std::string& relative)
{
    if (relative == "ReadMe.TXT") {
        std::string text;
        for (int i = 0; i < 40; i++)
            text += "Read me before you play. ";
        return text;
    }
    if (relative == "Music/Theme.OGG") {
        std::string bytes;
        // 37 is odd, so the bytes (11, 48, 85, ...) run through all 256 values before the last 44
        // repeat the start.
        for (int i = 0; i < 300; i++)
            bytes += (char)((i * 37 + 11) & 0xFF);
        return bytes;
    }
    if (relative == "Sub/Deep/File.txt")
        return "deep file\n";
    if (relative == "old.PAK")
        return "an old archive that a pack leaves out";
    // Empty.txt ends here, and so does an unknown or differently cased path, which gives no error.
    return "";
}

void WriteSampleFolder(const std::string& folder)
{
    for (const char* relative : {"ReadMe.TXT", "Music/Theme.OGG", "Sub/Deep/File.txt", "Empty.txt", "old.PAK"})
        WriteBytes(folder + "/" + relative, SampleContent(relative));
}

std::vector<std::string> SampleTreeAfterUnpack()
{
    return {"data/",        "data/empty.txt", "data/music/",    "data/music/theme.ogg",
            "data/readme.txt", "data/sub/",   "data/sub/deep/", "data/sub/deep/file.txt"};
}

std::vector<std::string> SampleArchiveNames()
{
    // Lower case with backslashes, in byte order; old.PAK has no entry.
    return {"data\\empty.txt", "data\\music\\theme.ogg", "data\\readme.txt", "data\\sub\\deep\\file.txt"};
}

std::vector<std::string> Sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

std::vector<std::string> ArchiveNames(const std::string& archive_bytes)
{
    ArchiveView view = ReadArchive(archive_bytes);
    EXPECT_TRUE(view.ok) << "not a readable archive (" << archive_bytes.size() << " bytes)";
    std::vector<std::string> names;
    for (const CraftRecord& record : view.records)
        names.push_back(record.name);
    return names;
}
