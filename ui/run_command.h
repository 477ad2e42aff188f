// The run button's action: checks the form, switches the current directory, calls the
// packer or the unpacker and shows the outcome.
#pragma once

// The window's mode: which operation the run button starts.
enum RunMode { kModePack = 0, kModeUnpack = 1 };

// What a run reads from the window: each field's whole text.
struct RunForm {
    int mode;                 // kModePack or kModeUnpack
    const char* input;        // "from": folder to pack, or archive to unpack
    const char* output;       // "to": archive to write, or folder to unpack into
    const char* no_compress;  // extensions stored without compression (pack only)
    const char* password;     // the archive password (pack only); never logged
};

// Shows the outcome box: its text and an MB_ICON* flag.
struct ResultBox {
    void (*show)(void* context, const char* text, unsigned icon);
    void* context;
};

// Clears the log and the progress bar, checks the form and runs the operation, logging
// through LogAppend; restores the current directory before showing the result box.
void RunCommand(const RunForm& form, const ResultBox& box);
