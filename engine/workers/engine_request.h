// What a front end asks of one pack, unpack or scan besides its paths: the request record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compression/deflate_codec.h"

// The choices a front end makes for one operation, and where its reports go, passed by
// argument. A request left as it is made asks for nothing and reports nowhere; the window's
// calls pass one that asks for nothing and reports to the process's sink.
struct EngineRequest {
    // Worker threads for compressing and extracting; 0 means one per hardware thread.
    int threads = 0;
    // A pack: when has_password is 1, password_hash is the PasswordHash of the archive
    // password (the front end hashed it and wiped the text). 0 and 0: no password.
    int has_password = 0;
    int32_t password_hash = 0;
    // A pack and its scan leave out the files and folders whose archive name (lower-cased,
    // backslashes, a folder's without a backslash at its end) one of these patterns takes
    // (MatchExcludePattern; in archive bytes); an excluded folder is never opened.
    std::vector<std::string> excludes;
    // A pack: the level of its entries and FAT (kMinCompressionLevel to kMaxCompressionLevel;
    // files compressed in pieces use StreamLevelFor of it). The window keeps the default.
    int level = kCompressionLevel;
    // What a user can do about a name the name code page cannot hold (a front end names its
    // option that keeps the bytes), said after the reason; null says nothing more.
    const char* codepage_advice = nullptr;
    // Where the operation's log, progress and warnings go (report.h): the front end's sink,
    // by pointer; null drops every report.
    const struct ReportSink* sink = nullptr;
    // An unpack: the folder, as the user named it and with a separator at its end, that the
    // current directory stands for; put before the path of a file kept as it is
    // (kEntryKept) in its message. Null: none.
    const char* shown_folder = nullptr;
};

// Gives the request the password's PasswordHash, as the window's pack takes its password
// text (null or empty: no password).
void SetRequestPassword(EngineRequest* request, const char* password);

// The number of worker threads a request (0: one per hardware thread) comes to on this
// machine: at least 1, at most 64.
int ThreadCountFor(int requested);
