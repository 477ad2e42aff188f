// The list of extensions whose files a pack stores without compression.
#pragma once

// The list both front ends start with: streamed or already compressed data.
const char kDefaultNoCompressText[] = "wav ogg ym jpg png zip";

const int kNoCompressSlots = 128;
const int kNoCompressSlotSize = 16;  // 15 characters and the NUL

struct NoCompressList {
    char slots[kNoCompressSlots][kNoCompressSlotSize];
};

// The process's list (workers/process_run.cpp holds it and every engine call that reaches it).
extern NoCompressList g_no_compress_list;

// Rebuilds the list from the space-separated text (null allowed) and logs it as
// "Extentions: " followed by each token and a space, then "\r\n", to sink.
struct ReportSink;
void BuildNoCompressListInto(NoCompressList* list, const char* text, const ReportSink* sink);
// The same for the process's list, logged to the process's sink (the window's path).
void BuildNoCompressList(const char* text);
// The text after the last '.' of a path, or "" when there is none.
const char* PathExtensionOf(const char* path);
// The entry flags for a path: 0 (stored) when its extension is in the list, else 1.
unsigned CompressionFlagIn(const NoCompressList* list, const char* path);
// The same against the process's list.
unsigned CompressionFlagFor(const char* path);
