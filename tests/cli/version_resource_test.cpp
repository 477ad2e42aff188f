// The version resources of pak.exe and PakTool.exe, read as Windows reads them: the fixed
// and product versions and their strings are the project's version (which --version prints).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "pak_version.h"

namespace {

// Runs one test per program, reading the version resource out of the built file and comparing it
// with the PAK_VERSION macros. The block is sized, loaded into a buffer and then queried, first
// for the binary numbers and then for the strings.
struct ProgramVersion {
    const char* path;
    const char* string_block;  // language and code page of its StringFileInfo block
};

const ProgramVersion kPrograms[] = {
    {PAK_EXE, "040904B0"},
#ifdef PAKTOOL_EXE
    {PAKTOOL_EXE, "041904E3"},
#endif
};

class VersionResourceTest : public ::testing::TestWithParam<ProgramVersion> {};

TEST_P(VersionResourceTest, SaysTheProjectVersion)
{
    const ProgramVersion& program = GetParam();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(program.path, &ignored);
    ASSERT_NE(size, 0u) << program.path << ": no version resource (error " << GetLastError() << ")";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(program.path, 0, size, info.data()));

    // VerQueryValueA hands back pointers into info, so the buffer must outlive fixed and value.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Major sits in the high 16 bits and minor in the low: 1.2 gives 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)((PAK_VERSION_MAJOR << 16) | PAK_VERSION_MINOR));
    // The low half must be zero: patch 3 gives 0x00030000.
    EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)(PAK_VERSION_PATCH << 16));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    for (const char* key : {"FileVersion", "ProductVersion"}) {
        // The string block must match the resource's own, as in
        // \StringFileInfo\040904B0\FileVersion, or the query finds nothing.
        std::string query = std::string("\\StringFileInfo\\") + program.string_block + "\\" + key;
        char* value = nullptr;
        ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << program.path << ": no " << query;
        EXPECT_STREQ(value, PAK_VERSION) << program.path << ": " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionResourceTest, ::testing::ValuesIn(kPrograms));

}  // namespace
#endif
