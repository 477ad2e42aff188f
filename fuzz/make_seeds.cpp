// Writes the fuzzers' seed inputs: crafted archives (both versions, empty, damaged, hostile
// names, lying sizes), real packs, and tree descriptions for the round trip.
// Usage: make_seeds OUTPUT_FOLDER (creates OUTPUT_FOLDER/{index,unpack,roundtrip,unpack_threads}).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/packing/packer.h"
#include "fuzz/roundtrip_check.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// One file to write: the name becomes the file name in the target folder, and bytes may hold zero
// bytes, so it is passed with its length and not as a C string.
struct Seed {
    std::string name;
    std::string bytes;
};

// Repeats a 20-character phrase so the text compresses well, but raises each 97th character by one
// so that it is not purely periodic: index 0 gives 'u' for 't', and index 97 (97 % 20 = 17) gives
// 'p' for 'o'.
std::string Text(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; i++)
        text += (char)("the quick brown fox "[i % 20] + (i % 97 == 0 ? 1 : 0));
    return text;
}

// A valid archive whose FAT lies straight after the header, before the data.
std::string FatFirstArchive()
{
    std::string content = Text(300);
    std::string stored = ZlibCompress(content);
    // The packed FAT's length depends on the offset it holds: settle it in a few rounds.
    int32_t data_at = 28;
    std::string fat, packed;
    for (int round = 0; round < 20; round++) {
        fat = EncodeFat({{1, data_at, (int32_t)stored.size(), (int32_t)content.size(), "early\\a.txt"}});
        packed = ZlibCompress(fat);
        // Stopping here leaves `packed` encoded with the very offset at which the data will start.
        // If the FAT packs to 40 bytes, the next round encodes 68, and the loop ends once that
        // version also packs to 40.
        if (28 + (int32_t)packed.size() == data_at)
            break;
        data_at = 28 + (int32_t)packed.size();
    }
    // The checksum covers the packed FAT bytes, not the inflated ones.
    uint32_t sum = FatChecksum((const uint8_t*)packed.data(), packed.size());
    return EncodeHeaderBytes(2, 1, 28, (int32_t)packed.size(), (int32_t)fat.size(), sum) + packed + stored;
}

// A genuine pack of a small tree, with or without a password.
std::string PackedTree(const std::string& password)
{
    TempDir dir;
    WriteBytes(dir.Sub("game/data/readme.txt"), Text(700));
    WriteBytes(dir.Sub("game/data/music.ogg"), std::string(120, '\x7F'));
    WriteBytes(dir.Sub("game/Empty.TXT"), "");
    WriteBytes(dir.Sub("game/z"), "0123456789");
    ReportCapture quiet;
    // Lets the relative names "game" and "out.pak" resolve inside the temporary folder. Declared
    // after `dir`, so it is destroyed before it.
    CurrentDirGuard in_dir(dir.path);
    // An empty result marks failure: WriteSeeds refuses a seed without bytes and stops the run.
    if (PackFolder("game", "out.pak", nullptr, password.c_str()) != 1)
        return "";
    return ReadBytes(dir.Sub("out.pak"));
}

std::vector<Seed> ArchiveSeeds()
{
    std::vector<CraftFile> files = {
        {"data\\a.txt", Text(500), true},
        {"data\\sub\\b.bin", std::string("\x00\x01\xFF\r\n", 5), false},
        {"data\\empty.txt", "", true},
        {"top.ogg", Text(40), false},
    };
    // In "hostile", the reference reading refuses every name but the last, which resolves to
    // a/b/c.txt once the "." and empty components are dropped.
    std::vector<Seed> seeds = {
        {"v2", CraftArchive(files, 2)},
        {"v1", CraftArchive(files, 1)},
        {"empty_v2", EncodeHeaderBytes(2, 0, 28, 0, 0, 0)},
        {"empty_v1", EncodeHeaderBytes(1, 0, 24, 0, 0, 0)},
        {"one_letter", CraftArchive({{"a", "x", false}, {"b", "yy", true}})},
        {"zeros", CraftArchive({{"z\\zeros.bin", std::string(200000, '\0'), true}})},
        {"fat_first", FatFirstArchive()},
        {"packed", PackedTree("")},
        {"packed_password", PackedTree("secret")},
        {"duplicates", CraftArchive({{"d\\same.txt", "first", true}, {"d\\same.txt", "second", false}})},
        {"hostile", CraftArchive({{"..\\up.txt", "u", false},
                                  {"\\root.txt", "r", false},
                                  {"c:drive.txt", "c", false},
                                  {"a\\..\\..\\b.txt", "b", false},
                                  {"a/../b.txt", "s", false},
                                  {"", "e", false},
                                  {"dir\\", "t", false},
                                  {"a\\.\\b\\\\c.txt", "n", true}})},
    };
    std::string good = CraftArchive(files, 2);
    std::string bad_sum = good;
    // Byte 20 is the low byte of the stored FAT checksum, so the FAT itself stays intact.
    bad_sum[20] = (char)(bad_sum[20] + 1);
    seeds.push_back({"bad_checksum", bad_sum});
    std::string extra_count = good;
    // Byte 4 is the low byte of the file count, which goes from 4 to 5. The 113-byte FAT could
    // hold up to 113 / 18 = 6 records, so the early plausibility check passes and the mismatch
    // shows only after parsing.
    extra_count[4] = (char)(extra_count[4] + 1);
    seeds.push_back({"count_mismatch", extra_count});
    seeds.push_back({"truncated", good.substr(0, good.size() / 2)});
    seeds.push_back({"header_only", good.substr(0, 28)});
    seeds.push_back({"bad_version", std::string("PAK\x03", 4) + good.substr(4)});

    std::string abc = ZlibCompress("abcdef");
    // The index loads, so each record is judged alone. The shared stream inflates to 6 bytes,
    // which makes 7 and 5 both wrong. A stored entry is read by its stored size, so 99 does no
    // harm in the reference reading, and the size 0 entry never touches the data.
    seeds.push_back({"entry_faults",
                     CraftArchiveFromRecords({{1, 28, (int32_t)abc.size(), 7, "long.txt"},
                                              {1, 28, (int32_t)abc.size(), 5, "short.txt"},
                                              {1, 28, 0, 4, "no_data.txt"},
                                              {0, 28, 4, 99, "stored_sz.txt"},
                                              {0, 1 << 30, 4, 4, "far.txt"},
                                              {1, 28, (int32_t)abc.size(), 2000000000, "huge.txt"},
                                              {0, -5, 4, 4, "negative.txt"},
                                              {5, 40, 9, 0, "empty_any.txt"}},
                                             abc)});
    // The first record takes 18 bytes and 20 remain, enough to start a second one. Its 16 bytes of
    // fields leave four name bytes with no terminator.
    std::string unterminated = EncodeFat({{0, 28, 1, 1, "x"}}) + std::string(20, 'n');
    seeds.push_back({"unterminated_name", AssembleArchive(2, 2, "q", ZlibCompress(unterminated),
                                                          (int32_t)unterminated.size())});
    // A record with an empty name takes 17 bytes, one less than the 18 a reader needs to start
    // parsing, so only one record is found where the header counts two.
    std::string empty_last = EncodeFat({{0, 28, 1, 1, "x"}, {0, 28, 1, 1, ""}});
    seeds.push_back({"empty_last_name", AssembleArchive(2, 2, "q", ZlibCompress(empty_last),
                                                        (int32_t)empty_last.size())});
    // The count fits the claimed size (2000000000 / 18 is over 111 million), but 40 packed bytes
    // can inflate to at most 40 * 1032 + 64 = 41344, so the size must be refused before anything
    // is allocated for it.
    seeds.push_back({"lying_fat", EncodeHeaderBytes(2, 100000000, 28, 40, 2000000000, 0) + std::string(40, 'f')});
    return seeds;
}

// Tree descriptions: an options byte, then per file a path length, path bytes and content.
std::vector<Seed> TreeSeeds()
{
    // The options bytes pick each of the four no-compress lists once through bits 3 and 4. Only
    // 0x1B has both low bits set, which selects two worker threads and a second pack for
    // comparison.
    return {
        {"one_file", std::string("\x00\x03\x00\x01\x02\x05hello", 10)},
        {"nested", std::string("\x09\x05\x00\x07\x01\x06\x02\x83xyz\x04\x04\x07\x05\x06\x02\x00", 17)},
        {"mixed_case", std::string("\x1B\x02\x04\x00\x01a\x02\x05\x01\x81q\x03\x02\x06\x03\x00", 15)},
        {"pak_and_empty", std::string("\x12\x05\x00\x06\x03\x00\x05\x00\x06\x01\x03\x00\x03\x09\x08\x00\x02ok", 19)},
    };
}

// For the thread comparison: record descriptions (see fuzz_unpack_threads.cpp), and the
// crafted archives behind a first byte with the top bit set.
std::vector<Seed> ThreadSeeds(const std::vector<Seed>& archives)
{
    std::vector<Seed> seeds = {
        // a, a\f.txt, A\.\f.txt, a.\F.TXT, a (again): one file, one folder, their spellings
        {"spellings", std::string("\x02\x00\x05\x00\x07\x02\x05\x07\x11\x12\x03\x08\x09\x13\x00\x04", 16)},
        {"slashes", std::string("\x05\x00\x06\x07\x01\x13\x00\x07\x02\x01\x06\x05\x07\x22", 14)},
    };
    // The prefix keeps these names apart from the record descriptions written to the same folder.
    for (const Seed& archive : archives)
        seeds.push_back({"archive_" + archive.name, std::string(1, '\x81') + archive.bytes});
    return seeds;
}

bool WriteSeeds(const fs::path& folder, const std::vector<Seed>& seeds)
{
    fs::create_directories(folder);
    for (const Seed& seed : seeds) {
        if (seed.bytes.empty() && seed.name != "empty") {
            fprintf(stderr, "make_seeds: could not make seed %s\n", seed.name.c_str());
            return false;
        }
        WriteBytes((folder / seed.name).string(), seed.bytes);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    fs::path out = argv[1];
    std::vector<Seed> archives = ArchiveSeeds();
    // Order matters: writing the plain archives first catches an empty one, which ThreadSeeds
    // would hide behind its leading byte.
    if (!WriteSeeds(out / "index", archives) || !WriteSeeds(out / "unpack", archives) ||
        !WriteSeeds(out / "roundtrip", TreeSeeds()) || !WriteSeeds(out / "unpack_threads", ThreadSeeds(archives)))
        return 1;
    return 0;
}
