// Sweeps over damaged archives: every prefix of valid ones, thousands of seeded mutations,
// and the inputs the fuzzers once failed on. Each unpack and verify must end cleanly with
// exactly the lines an independent reading of the bytes predicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/format/pak_format.h"
#include "fuzz/reference_index.h"
#include "fuzz/roundtrip_check.h"
#include "fuzz/unpack_check.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Ends the process with the case at hand when one case runs far longer than any should:
// a hang then names its input instead of stalling the suite until its timeout.
class Watchdog {
  public:
    explicit Watchdog(int seconds) : seconds_(seconds), thread_([this] { Watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Case(const std::string& what)
    {
        std::lock_guard<std::mutex> hold(lock_);
        what_ = what;
        serial_++;
        changed_.notify_all();
    }

  private:
    void Watch()
    {
        std::unique_lock<std::mutex> hold(lock_);
        while (!done_) {
            long long seen = serial_;
            if (!changed_.wait_for(hold, std::chrono::seconds(seconds_), [&] { return done_ || serial_ != seen; })) {
                fprintf(stderr, "\nHANG: no progress for %d s in case %s\n", seconds_, what_.c_str());
                std::abort();
            }
        }
    }
    int seconds_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string what_ = "(none yet)";
    long long serial_ = 0;
    bool done_ = false;
    std::thread thread_;
};

std::string Text(size_t length, int seed)
{
    std::string text;
    for (size_t i = 0; i < length; i++)
        text += (char)("abcdefgh \r\n"[(i * 7 + (size_t)seed + i / 13) % 11]);
    return text;
}

// A valid archive whose FAT sits between the header and the data: cutting it short leaves
// the FAT whole and damages the entries instead.
std::string FatFirstArchive()
{
    std::string a = Text(700, 1), b = Text(90, 2);
    std::string a_stored = ZlibCompress(a);
    auto fat_of = [&](int32_t data_at) {
        return EncodeFat({{1, data_at, (int32_t)a_stored.size(), (int32_t)a.size(), "front\\a.txt"},
                          {0, data_at + (int32_t)a_stored.size(), (int32_t)b.size(), (int32_t)b.size(), "front\\b.bin"},
                          {1, data_at, 0, 0, "front\\empty.txt"}});
    };
    // The packed FAT's length depends on the offsets it holds: settle it in a few rounds.
    int32_t data_at = 28;
    std::string fat, packed;
    for (int round = 0; round < 20; round++) {
        fat = fat_of(data_at);
        packed = ZlibCompress(fat);
        if (28 + (int32_t)packed.size() == data_at)
            break;
        data_at = 28 + (int32_t)packed.size();
    }
    EXPECT_EQ(28 + packed.size(), (size_t)data_at) << "the FAT's length did not settle";
    uint32_t sum = ByteSum(packed);
    return EncodeHeaderBytes(2, 3, 28, (int32_t)packed.size(), (int32_t)fat.size(), sum) + packed + a_stored + b;
}

std::vector<CraftFile> SampleFiles()
{
    return {
        {"game\\data\\a.txt", Text(900, 3), true},
        {"game\\data\\sub\\b.bin", std::string("\x00\x01\x02\xFF\r\n", 6), false},
        {"game\\empty.txt", "", true},
        {"game\\c.ogg", Text(120, 4), false},
        {"game\\zeros.dat", std::string(20000, '\0'), true},
    };
}

// Each case unpacks in a scratch folder of its own test.
class SweepTest : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override { ReleaseEntryTable(); }
    // Unpacks on `threads` workers and verifies; reports the first problem with the case's
    // name.
    void Check(const std::string& archive, const std::string& what, int threads)
    {
        std::string problem = CheckUnpack(archive, dir.path, threads);
        if (problem.empty())
            problem = CheckVerify(archive, dir.path);
        if (!problem.empty())
            ADD_FAILURE() << what << ": " << problem;
    }
};

TEST_F(SweepTest, EveryPrefixOfAValidArchiveEndsCleanly)
{
    Watchdog watchdog(60);
    struct Base {
        const char* what;
        std::string bytes;
        size_t header_size;
        bool fat_at_end;
    };
    std::vector<Base> bases = {
        {"version 2", CraftArchive(SampleFiles(), 2), 28, true},
        {"version 1", CraftArchive(SampleFiles(), 1), 24, true},
        {"FAT first", FatFirstArchive(), 28, false},
    };
    for (const Base& base : bases) {
        for (size_t length = 0; length <= base.bytes.size(); length++) {
            std::string what = std::string(base.what) + " cut to " + std::to_string(length) + " bytes";
            watchdog.Case(what);
            std::string prefix = base.bytes.substr(0, length);
            IndexOutcome expected = length < base.header_size ? IndexOutcome::kUnknownHeader
                                    : length == base.bytes.size() || !base.fat_at_end ? IndexOutcome::kLoaded
                                                                                       : IndexOutcome::kBrokenFat;
            if (base.fat_at_end || length < base.header_size) {
                ASSERT_EQ(ReadReferenceIndex(prefix).outcome, expected) << what;
            }
            // Both the caller-only path and the worker path meet every prefix.
            Check(prefix, what, 1 + (int)(length % 2));
            if (HasFailure())
                return;
        }
    }
}

// Random damage: bits, bytes, interesting words, cuts, insertions and deletions.
std::string MutateBytes(std::string bytes, std::mt19937& rng)
{
    static const uint32_t kWords[] = {0, 1, 17, 18, 0x7F, 0x80, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    int rounds = 1 + (int)(rng() % 3);
    for (int r = 0; r < rounds && !bytes.empty(); r++) {
        size_t at = rng() % bytes.size();
        switch (rng() % 6) {
        case 0:
            bytes[at] = (char)(bytes[at] ^ (1 << (rng() % 8)));
            break;
        case 1:
            bytes[at] = (char)(uint8_t)kWords[rng() % 5];
            break;
        case 2: {
            uint32_t word = kWords[rng() % 10];
            if (rng() % 3 == 0)
                word = (uint32_t)bytes.size() + (uint32_t)(rng() % 3) - 1;
            for (int i = 0; i < 4 && at + (size_t)i < bytes.size(); i++)
                bytes[at + (size_t)i] = (char)(word >> (8 * i));
            break;
        }
        case 3:
            bytes.resize(at);
            break;
        case 4:
            bytes.insert(at, std::string(1 + rng() % 16, (char)rng()));
            break;
        default:
            bytes.erase(at, 1 + rng() % 16);
            break;
        }
    }
    return bytes;
}

// Damage behind a valid checksum: the FAT's records or its packed stream are changed and
// the header made to match, so the damage reaches the FAT parse and the entries.
std::string MutateFat(const std::string& archive, std::mt19937& rng)
{
    ArchiveView view = ReadArchive(archive);
    if (!view.ok)
        return MutateBytes(archive, rng);
    size_t header_size = view.header.version == 1 ? 24 : 28;
    std::string data = archive.substr(header_size, (size_t)view.header.fat_offset - header_size);
    std::string fat = EncodeFat(view.records);
    int32_t fat_size = (int32_t)fat.size();
    std::string packed;
    switch (rng() % 3) {
    case 0:  // one record field set to an interesting value
    {
        static const int32_t kValues[] = {0, 1, -1, 28, 0x7FFFFFFF, (int32_t)0x80000000, 1 << 30, 2000000000};
        CraftRecord& r = view.records[rng() % view.records.size()];
        int32_t value = kValues[rng() % 8];
        switch (rng() % 5) {
        case 0: r.ofs = value; break;
        case 1: r.szc = value; break;
        case 2: r.sz = value; break;
        case 3: r.flags ^= 1; break;
        default: r.name = r.name.substr(0, rng() % (r.name.size() + 1)); break;
        }
        fat = EncodeFat(view.records);
        fat_size = (int32_t)fat.size();
        packed = ZlibCompress(fat);
        break;
    }
    case 1:  // the unpacked FAT's bytes
        fat = MutateBytes(fat, rng);
        fat_size = (int32_t)fat.size() + (rng() % 4 == 0 ? (int32_t)(rng() % 3) - 1 : 0);
        packed = ZlibCompress(fat);
        break;
    default:  // the packed stream's bytes
        packed = MutateBytes(view.packed_fat, rng);
        break;
    }
    int32_t count = (int32_t)view.records.size() + (rng() % 5 == 0 ? (int32_t)(rng() % 3) - 1 : 0);
    return AssembleArchive(view.header.version, count, data, packed, fat_size);
}

TEST_F(SweepTest, SeededMutationsEndCleanly)
{
#ifdef _WIN32
    const int kMutants = 600;  // file creation under Wine is slow
#else
    const int kMutants = 3000;
#endif
    Watchdog watchdog(60);
    std::vector<std::string> bases = {CraftArchive(SampleFiles(), 2), CraftArchive(SampleFiles(), 1),
                                      FatFirstArchive(),
                                      CraftArchive({{"a", "x", false}, {"b\\c", Text(50, 5), true}})};
    std::mt19937 rng(20261215);
    for (int i = 0; i < kMutants; i++) {
        const std::string& base = bases[(size_t)i % bases.size()];
        std::string mutant = i % 2 ? MutateFat(base, rng) : MutateBytes(base, rng);
        std::string what = "mutant " + std::to_string(i);
        watchdog.Case(what);
        Check(mutant, what, 1 + i % 3);
        if (HasFailure()) {
            std::string saved = dir.Sub("failing-mutant.pak");
            WriteBytes(saved, mutant);
            fprintf(stderr, "the failing input is in %s (kept only while the test runs)\n", saved.c_str());
            return;
        }
    }
}

// Where the fuzzers' failing inputs are kept, beside this file's folder.
std::string RegressionFolder()
{
    fs::path here = fs::path(__FILE__);
    return (here.parent_path().parent_path().parent_path() / "fuzz" / "regressions").string();
}

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename().string()[0] != '.')
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(SweepTest, FuzzRegressionsEndCleanly)
{
    std::string root = RegressionFolder();
    if (!FolderExists(root))
        GTEST_SKIP() << "no fuzz regressions at " << root << " (a build away from the sources)";
    Watchdog watchdog(120);
    int replayed = 0;
    for (const char* target : {"index", "unpack"}) {
        for (const fs::path& file : FilesIn(fs::path(root) / target)) {
            watchdog.Case(file.string());
            for (int threads : {1, 2})
                Check(ReadBytes(file.string()), file.string() + " with " + std::to_string(threads) + " threads",
                      threads);
            replayed++;
        }
    }
    std::string trip_folder = dir.Sub("roundtrip");
    MakeFolders(trip_folder);
    for (const fs::path& file : FilesIn(fs::path(root) / "roundtrip")) {
        watchdog.Case(file.string());
        std::string input = ReadBytes(file.string());
        std::string problem = CheckRoundTrip((const uint8_t*)input.data(), input.size(), trip_folder);
        EXPECT_EQ(problem, "") << file.string();
        replayed++;
    }
    RecordProperty("replayed", replayed);
}

}  // namespace
