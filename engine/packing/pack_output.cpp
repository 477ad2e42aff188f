// The output of a pack: the checks before it is written, and its replacement at the end.
#include "engine/packing/pack_output.h"

#include "engine/format/pak_format.h"
#include "engine/packing/engine_run.h"
#include "engine/platform/file_replace.h"
#include "engine/platform/file_system.h"
#include "engine/platform/output_target.h"
#include "engine/platform/temp_files.h"
#include "report/report.h"

// Where the archive may be written: a missing path or a regular file (which the finished
// archive replaces), at the output path or where its links lead (target). Anything else (a
// folder, a FIFO, a device, standard output) would receive a broken archive, and a file that
// another program holds open (a running game) could not be replaced at the end, so both are
// refused before anything is read.
static int OutputIsWritable(const char* output_path, const std::string& target, int* held, const ReportSink* sink)
{
    PathKind kind = KindOfPath(target.c_str());
    if (kind == kPathFile && FileIsHeldOpen(target.c_str())) {
        ReportProblem(sink, "cannot create archive", output_path, "used by another process");
        *held = 1;
        return 0;
    }
    if (kind == kPathMissing || kind == kPathUnknown || kind == kPathFile)
        return 1;
    ReportProblem(sink, "cannot create archive", output_path,
                  kind == kPathFolder ? "it is a folder" : "it is not a regular file");
    return 0;
}

int CreateArchiveBeside(EngineRun* run, const char* output_path, const std::string& target, TempFileHolder* temp)
{
    const ReportSink* sink = run->request.sink;
    std::string reason;
    if (OutputIsWritable(output_path, target, &run->output_held, sink))
        temp->file = CreateTempBeside(target, &temp->path, &reason);
    if (!temp->file) {
        if (!reason.empty())
            ReportProblem(sink, "cannot create archive", target.c_str(), reason.c_str());
        LogAppend(sink, "ERROR: can't create output file.\r\n");
        return 0;
    }
    // The archive it replaces keeps its permissions, group and owner.
    KeepModeAndOwnerOf(target.c_str(), temp->file);
    return 1;
}

// Moves a finished archive that could not replace the output to a free name beside it
// ("game.new.pak", then "game.new2.pak", ...), where no later pack takes it in; *kept
// receives its absolute path. 0 when no such name could be had (the holder then removes it).
static int KeepBesideOutput(TempFileHolder* temp, const char* output_path, std::string* kept)
{
    std::string base = output_path;
    if (base.size() > 4 && EqualsIgnoreAsciiCase(base.c_str() + base.size() - 4, ".pak"))
        base.resize(base.size() - 4);
    for (int n = 1; n < 100; n++) {
        std::string candidate = base + ".new" + (n > 1 ? std::to_string(n) : std::string()) + ".pak";
        PathKind kind = KindOfPath(candidate.c_str());
        if ((kind != kPathMissing && kind != kPathUnknown) ||
            !RenameWithoutReplacing(temp->path.c_str(), candidate.c_str()))
            continue;
        ForgetTempFile(temp->path);
        temp->path.clear();
        *kept = AbsolutePath(candidate);
        return 1;
    }
    return 0;
}

int ReplaceOutput(EngineRun* run, TempFileHolder* temp, const char* output_path, const std::string& target)
{
    const ReportSink* sink = run->request.sink;
    if (temp->Commit(target.c_str()))
        return 1;
    // The host's own reason for a held file is often only "access denied".
    std::string reason = LastSystemError();
    int held = FileIsHeldOpen(target.c_str());
    run->output_held = held;
    ReportProblem(sink, "cannot replace archive", output_path, held ? "used by another process" : reason.c_str());
    if (held && KeepBesideOutput(temp, output_path, &run->kept_archive)) {
        LogAppend(sink, "ERROR: output file in use by another process, not replaced: ");
        LogAppend(sink, output_path);
        LogAppend(sink, "; the new archive is ");
        LogAppend(sink, run->kept_archive.c_str());
        LogAppend(sink, "\r\n");
        return 0;
    }
    LogAppend(sink, "ERROR: can't create output file.\r\n");
    return 0;
}
