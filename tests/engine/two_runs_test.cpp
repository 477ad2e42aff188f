// Two runs at once in one process, each with a sink of its own: each run's log is whole
// and its own, and says what the files on disk hold (packs, verifies and unpacks).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/format/pak_format.h"
#include "engine/packing/engine_run.h"
#include "engine/packing/packer.h"
#include "engine/reading/archive_check.h"
#include "engine/unpacking/unpacker.h"
#include "engine/workers/engine_request.h"
#include "report/report.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// What one run reported to its own sink.
struct RunLog {
    std::mutex lock;  // warnings may come from workers
    std::string log;
    std::vector<std::string> warnings;
    unsigned progress_max = 0;
    unsigned steps = 0;
    int foreign = 0;  // reports made on a thread that is not the run's
    std::thread::id thread = std::this_thread::get_id();
};

RunLog* LogOf(void* context)
{
    RunLog* run = static_cast<RunLog*>(context);
    if (std::this_thread::get_id() != run->thread)
        run->foreign++;
    return run;
}

// A sink that records into run; made on the thread that runs the operation.
ReportSink SinkInto(RunLog* run)
{
    ReportSink sink = {};
    sink.context = run;
    sink.log_append = [](void* context, const char* text) { LogOf(context)->log += text ? text : ""; };
    sink.progress_begin = [](void* context, unsigned n) { LogOf(context)->progress_max = n; };
    sink.progress_step = [](void* context) { LogOf(context)->steps++; };
    sink.warning = [](void* context, const char* text) {
        RunLog* run = static_cast<RunLog*>(context);
        std::lock_guard<std::mutex> hold(run->lock);
        run->warnings.push_back(text);
    };
    sink.progress_entry_bytes = [](void* context, long long, long long) { LogOf(context); };
    sink.alive = [](void* context) { LogOf(context); };
    return sink;
}

// Every file below folder as the archive names it ("folder\\sub\\name"), with its size.
std::map<std::string, long long> FilesOnDisk(const std::string& base, const std::string& folder)
{
    std::map<std::string, long long> files;
    for (const auto& item : fs::recursive_directory_iterator(fs::path(base) / folder)) {
        if (!item.is_regular_file())
            continue;
        std::string name = folder + "/" + fs::relative(item.path(), fs::path(base) / folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return (char)tolower(c); });
        files[name] = (long long)item.file_size();
    }
    return files;
}

// The entry lines of a pack's log: name to its sz field.
std::map<std::string, long long> PackedEntries(const std::string& log)
{
    std::map<std::string, long long> entries;
    std::regex line("([^\\r\\n]+)  \\.\\.\\.\\.\\.  ok[^\\r\\n]*\\[ ofs=\\d+ sz=(\\d+) szc=[0-9NA]+ \\]\\r\\n");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        entries[(*it)[1].str()] = std::stoll((*it)[2].str());
    return entries;
}

// The entry lines of a verify's or an unpack's log that say ok.
std::vector<std::string> VerifiedEntries(const std::string& log)
{
    std::vector<std::string> names;
    std::regex line("([^\\r\\n]+)  \\.\\.\\.\\.\\.  ok\\r\\n");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        names.push_back((*it)[1].str());
    return names;
}

void WriteTree(const TempDir& dir, const std::string& folder, unsigned seed, unsigned files)
{
    for (unsigned i = 0; i < files; i++) {
        std::string text;
        for (unsigned k = 0; k < 3000 + 41 * i; k++)
            text += (char)('a' + (seed * 5 + i * 11 + k * (seed + 2)) % 21);
        WriteBytes(dir.Sub(folder + "/part" + std::to_string(i % 3) + "/" + folder + std::to_string(i) + ".txt"), text);
    }
    // Over the run's whole-file size: streamed in pieces, with progress within the entry.
    WriteBytes(dir.Sub(folder + "/level.dat"), std::string(300000 + seed * 1000, (char)('A' + seed)));
    WriteBytes(dir.Sub(folder + "/music.ogg"), std::string(7000 + seed, (char)seed));
}

// Packs folder into archive on a run of its own, then verifies the archive, both reporting
// to a sink made on this thread.
void PackAndVerify(const char* folder, const char* archive, RunLog* pack_log, RunLog* verify_log, int* packed,
                   int* verified)
{
    pack_log->thread = verify_log->thread = std::this_thread::get_id();
    ReportSink pack_sink = SinkInto(pack_log);
    OwnRunStorage storage;
    EngineRun run;
    InitOwnRun(&run, &storage);
    run.request.threads = 3;
    run.request.sink = &pack_sink;
    run.whole_file_bytes = 64 << 10;
    *packed = PackFolderRun(&run, folder, archive, "ogg");
    ReportSink verify_sink = SinkInto(verify_log);
    *verified = VerifyArchive(archive, nullptr, &verify_sink);
}

TEST(TwoRuns, EachSinkGetsItsOwnRunsWholeLog)
{
    TempDir dir;
    WriteTree(dir, "alpha", 1, 70);
    WriteTree(dir, "beta", 2, 45);
    // Nothing may reach the process's sink: neither run reports there.
    ReportCapture process;
    CurrentDirGuard cd(dir.path);
    for (int round = 0; round < 3; round++) {
        RunLog alpha_pack, alpha_verify, beta_pack, beta_verify;
        int alpha_packed = 0, alpha_verified = 0, beta_packed = 0, beta_verified = 0;
        std::thread first(PackAndVerify, "alpha", "alpha.pak", &alpha_pack, &alpha_verify, &alpha_packed,
                          &alpha_verified);
        std::thread second(PackAndVerify, "beta", "beta.pak", &beta_pack, &beta_verify, &beta_packed, &beta_verified);
        first.join();
        second.join();
        ASSERT_EQ(alpha_packed, 1) << alpha_pack.log;
        ASSERT_EQ(beta_packed, 1) << beta_pack.log;
        EXPECT_EQ(alpha_verified, 1) << alpha_verify.log;
        EXPECT_EQ(beta_verified, 1) << beta_verify.log;
        struct Case {
            const char* folder;
            const char* other;
            RunLog* pack;
            RunLog* verify;
        } cases[] = {{"alpha", "beta", &alpha_pack, &alpha_verify}, {"beta", "alpha", &beta_pack, &beta_verify}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.folder);
            std::map<std::string, long long> files = FilesOnDisk(dir.path, c.folder);
            EXPECT_EQ(PackedEntries(c.pack->log), files);
            std::vector<std::string> verified = VerifiedEntries(c.verify->log);
            std::vector<std::string> names;
            for (const auto& file : files)
                names.push_back(file.first);
            std::sort(verified.begin(), verified.end());
            EXPECT_EQ(verified, names);
            EXPECT_NE(c.pack->log.find("\r\ndone: " + std::to_string(files.size()) + " files\r\n"), std::string::npos);
            EXPECT_EQ(c.pack->log.size() - c.pack->log.rfind("\r\nPack successful!\r\n"), 20u);
            EXPECT_EQ(c.verify->log.size() - c.verify->log.rfind("\r\nVerify successful!\r\n"), 22u);
            EXPECT_EQ(c.pack->progress_max, files.size());
            EXPECT_EQ(c.pack->steps, files.size());
            EXPECT_EQ(c.verify->steps, files.size());
            EXPECT_EQ(c.pack->log.find(std::string(c.other) + "\\"), std::string::npos);
            EXPECT_EQ(c.verify->log.find(std::string(c.other) + "\\"), std::string::npos);
            EXPECT_TRUE(c.pack->warnings.empty());
            EXPECT_EQ(c.pack->foreign, 0);
            EXPECT_EQ(c.verify->foreign, 0);
        }
    }
    // Two unpacks at once, into one folder (the process has one current directory): each
    // log names its own files, and the files are the packed ones, byte for byte.
    std::string out = dir.Sub("out");
    fs::create_directories(out);
    CurrentDirGuard into(out);
    RunLog alpha_unpack, beta_unpack;
    int alpha_unpacked = 0, beta_unpacked = 0;
    auto unpack = [&dir](const char* folder, RunLog* log, int* unpacked) {
        log->thread = std::this_thread::get_id();
        ReportSink sink = SinkInto(log);
        EngineRequest request;
        request.threads = 3;
        request.sink = &sink;
        *unpacked = UnpackArchiveWith(&request, (dir.path + "/" + folder + ".pak").c_str(), nullptr, nullptr);
    };
    std::thread first(unpack, "alpha", &alpha_unpack, &alpha_unpacked);
    std::thread second(unpack, "beta", &beta_unpack, &beta_unpacked);
    first.join();
    second.join();
    EXPECT_EQ(alpha_unpacked, 1) << alpha_unpack.log;
    EXPECT_EQ(beta_unpacked, 1) << beta_unpack.log;
    for (auto c : {std::make_pair("alpha", &alpha_unpack), std::make_pair("beta", &beta_unpack)}) {
        SCOPED_TRACE(c.first);
        std::map<std::string, long long> files = FilesOnDisk(dir.path, c.first);
        EXPECT_EQ(FilesOnDisk(out, c.first), files);
        for (const auto& file : files) {
            std::string relative = file.first;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            EXPECT_EQ(ReadBytes(out + "/" + relative), ReadBytes(dir.path + "/" + relative)) << relative;
        }
        std::vector<std::string> unpacked = VerifiedEntries(c.second->log);
        std::sort(unpacked.begin(), unpacked.end());
        std::vector<std::string> names;
        for (const auto& file : files)
            names.push_back(file.first);
        EXPECT_EQ(unpacked, names);
        EXPECT_EQ(c.second->log.size() - c.second->log.rfind("\r\nUnpack successful!\r\n"), 22u);
        EXPECT_EQ(c.second->steps, files.size());
        EXPECT_EQ(c.second->foreign, 0);
    }
    EXPECT_EQ(process.log, "");
    EXPECT_TRUE(process.warnings.empty());
    EXPECT_EQ(process.progress_begins, 0);
    // The process's table was never touched by either run.
    EXPECT_EQ(g_entry_table.entries, nullptr);
}

}  // namespace
