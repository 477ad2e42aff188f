// The run command: form checks, current-directory switch and restore, engine call.
#include "ui/run_command.h"

#include <windows.h>

#include <initializer_list>
#include <string>

#include "engine/engine.h"
#include "report/report.h"
#include "ui/ui_texts.h"
#include "ui/window_helpers.h"

static const char kInvalidInput[] = "ERROR: invalid input.\r\n";
static const char kInvalidOutput[] = "ERROR: invalid output.\r\n";

// The whole current directory, however long (a fixed buffer would lose long ones and
// the restore would then go nowhere).
static std::string SaveCurrentDirectory()
{
    for (;;) {
        DWORD need = GetCurrentDirectoryA(0, nullptr);
        if (need == 0)
            return std::string();
        std::string path(need, '\0');
        DWORD got = GetCurrentDirectoryA(need, &path[0]);
        if (got < need) {
            path.resize(got);
            return path;
        }
    }
}

static void RestoreCurrentDirectory(const std::string& saved)
{
    if (!saved.empty())
        SetCurrentDirectoryA(saved.c_str());
}

// "D:" alone names the drive's current directory; the user means its root. A failure is
// reported with the system's reason, as the console tool tells it, after the caller's
// error line.
static int SwitchDirectory(const std::string& folder, std::string* reason)
{
    std::string target = folder.size() == 2 && folder[1] == ':' ? folder + "\\" : folder;
    if (SetCurrentDirectoryA(target.c_str()))
        return 1;
    *reason = SystemErrorText(GetLastError());
    return 0;
}

static void LogPieces(std::initializer_list<const char*> pieces)
{
    for (const char* piece : pieces)
        LogAppend(ProcessSink(), piece);
}

static void ShowBox(const ResultBox& box, int ok, const char* done, const char* failed)
{
    if (box.show)
        box.show(box.context, ok ? done : failed, ok ? MB_ICONINFORMATION : MB_ICONERROR);
}

// Splits "parent\name" at the last backslash after position 0, once one trailing
// backslash is gone. 0 when there is no such backslash or the name is empty.
static int SplitPackInput(const char* text, std::string* parent, std::string* name)
{
    std::string input = text ? text : "";
    if (!input.empty() && input.back() == '\\')
        input.pop_back();
    size_t separator = input.rfind('\\');
    if (separator == std::string::npos || separator == 0 || separator + 1 == input.size())
        return 0;
    *parent = input.substr(0, separator);
    *name = input.substr(separator + 1);
    return 1;
}

// *kept receives where the finished archive was kept when it could not replace the output,
// *held whether another program held the output open.
static int RunPack(const RunForm& form, std::string* kept, int* held)
{
    if (!form.input || !form.input[0]) {
        LogAppend(ProcessSink(), kInvalidInput);
        return 0;
    }
    std::string parent, name;
    if (!SplitPackInput(form.input, &parent, &name)) {
        LogAppend(ProcessSink(), kInvalidInput);
        return 0;
    }
    if (!form.output || !form.output[0]) {
        LogAppend(ProcessSink(), kInvalidOutput);
        return 0;
    }
    const char* no_compress = form.no_compress ? form.no_compress : "";
    std::string saved = SaveCurrentDirectory();
    std::string reason;
    if (!SwitchDirectory(parent, &reason)) {
        LogPieces({"ERROR: could not switch to input directory: ", parent.c_str(), "\r\n"});
        ReportProblem(ProcessSink(), "cannot switch to folder", parent.c_str(), reason.c_str());
        return 0;
    }
    LogPieces({"Pack\r\n", "From: ", parent.c_str(), "\\", name.c_str(), "\r\n", "To: ", form.output, "\r\n"});
    int ok = PackFolder(name.c_str(), form.output, no_compress, form.password ? form.password : "", kept, held);
    RestoreCurrentDirectory(saved);
    return ok;
}

static int RunUnpack(const RunForm& form)
{
    if (!form.input || !form.input[0]) {
        LogAppend(ProcessSink(), kInvalidInput);
        return 0;
    }
    if (!form.output || !form.output[0]) {
        LogAppend(ProcessSink(), kInvalidOutput);
        return 0;
    }
    std::string output = form.output;
    if (output.back() == '\\')
        output.pop_back();
    std::string saved = SaveCurrentDirectory();
    std::string reason;
    if (!SwitchDirectory(output, &reason)) {
        LogPieces({"ERROR: could not switch to output directory: ", output.c_str(), "\r\n"});
        ReportProblem(ProcessSink(), "cannot switch to folder", output.c_str(), reason.c_str());
        return 0;
    }
    LogPieces({"Unpack\r\n", "From: ", form.input, "\r\n", "To: ", output.c_str(), "\r\n"});
    int ok = UnpackArchive(form.input);
    RestoreCurrentDirectory(saved);
    return ok;
}

// The pack's box; when the finished archive could not replace the output, it says so and
// where the new archive is; when another program held the output, it says that too.
static void ShowPackBox(const ResultBox& box, int ok, const char* output, const std::string& kept, int held)
{
    if (ok || (kept.empty() && !held)) {
        ShowBox(box, ok, kPackDone, kPackFailed);
        return;
    }
    std::string text = std::string(kPackFailed) + "\n" + kPackOutputHeld;
    if (!kept.empty())
        text = std::string(kPackNotReplaced) + "\n" + output + "\n\n" + kPackKeptAs + "\n" + kept;
    if (box.show)
        box.show(box.context, text.c_str(), MB_ICONERROR);
}

void RunCommand(const RunForm& form, const ResultBox& box)
{
    LogAppend(ProcessSink(), nullptr);
    ProgressBegin(ProcessSink(), 0);
    if (form.mode == kModeUnpack) {
        ShowBox(box, RunUnpack(form), kUnpackDone, kUnpackFailed);
        return;
    }
    std::string kept;
    int held = 0;
    int ok = RunPack(form, &kept, &held);
    ShowPackBox(box, ok, form.output, kept, held);
}
