// The interface's own texts. Russian ones are Windows-1251 bytes written as octal escapes;
// the comment beside each gives its meaning.
#pragma once
#include "engine/engine.h"

constexpr char kTitle[] = "PAK Vantrel v2.3 \360\363\361";  // "... rus"
constexpr char kMessageCaption[] = "PAK";
constexpr char kHelpCaption[] = "PAK HELP";
constexpr const char* kDefaultNoCompress = kDefaultNoCompressText;
constexpr char kWelcome[] = "Welcome!";
constexpr char kRunPack[] = "PACK";
constexpr char kRunUnpack[] = "UNPACK";

// Result boxes of a run.
constexpr char kPackDone[] =  // "packing finished!"
    "\323\357\340\352\356\342\352\340 \347\340\342\345\360\370\345\355\340!";
constexpr char kPackFailed[] =  // "packing error!"
    "\316\370\350\341\352\340 \363\357\340\352\356\342\352\350!";
constexpr char kUnpackDone[] =  // "unpacking finished!"
    "\320\340\361\357\340\352\356\342\352\340 \347\340\342\345\360\370\345\355\340!";
constexpr char kUnpackFailed[] =  // "unpacking error!"
    "\316\370\350\341\352\340 \360\340\361\357\340\352\356\342\352\350!";
// A pack whose archive could not replace the output (another program holds it open):
// kPackNotReplaced, the output, kPackKeptAs and where the new archive is, one a line.
constexpr char kPackNotReplaced[] =  // "the archive file is in use by another program and was not replaced:"
    "\324\340\351\353 \340\360\365\350\342\340 \347\340\355\377\362 \344\360\363\343\356\351 "
    "\357\360\356\343\360\340\354\354\356\351 \350 \355\345 \347\340\354\345\355\270\355:";
constexpr char kPackKeptAs[] =  // "the new archive was saved as:"
    "\315\356\342\373\351 \340\360\365\350\342 \361\356\365\360\340\355\270\355 \352\340\352:";
// The second line of the pack's failure box when another program holds the archive open:
// "the archive is held open by another program (is the game running?)."
constexpr char kPackOutputHeld[] =
    "\300\360\365\350\342 \356\362\352\360\373\362 \344\360\363\343\356\351 "
    "\357\360\356\343\360\340\354\354\356\351 (\347\340\357\363\371\345\355\340 \350\343\360\340?).";

constexpr char kInvalidDrop[] = "Invalid file format.\nDrag and drop the map file or the tiles folder.";

// Password prompt.
constexpr char kPasswordCaption[] = "\302\342\345\344\350\362\345 \357\340\360\356\353\374";  // "enter password"
constexpr char kPasswordPrompt[] =  // "Your archive will require / a password to unpack. / Remember it."
    "\302\340\370 \340\360\365\350\342 \341\363\344\345\362 \362\360\345\341\356\342\340\362\374\r\n"
    "\357\340\360\356\353\374 \344\353\377 \360\340\361\357\340\352\356\342\352\350.\r\n"
    "\307\340\357\356\354\355\350\362\345 \345\343\356.";

// Titles of the browse dialogs.
constexpr char kBrowseFolderPack[] = "Select directory to pack";
constexpr char kBrowseFolderUnpack[] =  // "choose the folder for the unpacked files"
    "\302\373\341\345\360\350\362\345 \352\340\362\340\353\356\343 \344\353\377 "
    "\360\340\361\357\340\352\356\342\340\355\355\373\365 \364\340\351\353\356\342";
constexpr char kBrowseFilePack[] =  // "choose the archive to pack the files into" (lower-case first letter)
    "\342\373\341\345\360\350\362\345 \340\360\365\350\342 \344\353\377 "
    "\363\357\340\352\356\342\352\350 \364\340\351\353\356\342";
constexpr char kBrowseFileUnpack[] =  // "choose the file to unpack"
    "\302\373\341\345\360\350\362\345 \364\340\351\353 \344\353\377 "
    "\360\340\361\357\340\352\356\342\352\350";
