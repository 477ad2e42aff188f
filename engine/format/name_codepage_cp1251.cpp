// Code page 1251's upper half as a table of Unicode code points, and UTF-8 both ways.
#include "engine/format/name_codepage_cp1251.h"

#include <cstdint>

// The character of each byte 0x80 to 0xFF; 0 for 0x98, which the code page leaves
// undefined. The lower half is ASCII.
static const uint16_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, // 0xC0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, // 0xC8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, // 0xD0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, // 0xD8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, // 0xE0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, // 0xE8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, // 0xF0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, // 0xF8
};

static int SameLetters(const char* a, const char* b)
{
    for (; *a && *b; a++, b++) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a - 'A' + 'a') : *a;
        char y = *b >= 'A' && *b <= 'Z' ? (char)(*b - 'A' + 'a') : *b;
        if (x != y)
            return 0;
    }
    return *a == *b;
}

int IsCp1251Name(const char* codepage)
{
    return codepage && (SameLetters(codepage, "cp1251") || SameLetters(codepage, "1251") ||
                        SameLetters(codepage, "windows-1251"));
}

static void AppendUtf8(uint32_t code, std::string* out)
{
    if (code < 0x80) {
        out->push_back((char)code);
    } else if (code < 0x800) {
        out->push_back((char)(0xC0 | code >> 6));
        out->push_back((char)(0x80 | (code & 0x3F)));
    } else {
        out->push_back((char)(0xE0 | code >> 12));
        out->push_back((char)(0x80 | (code >> 6 & 0x3F)));
        out->push_back((char)(0x80 | (code & 0x3F)));
    }
}

int Cp1251ToUtf8(const std::string& cp1251, std::string* utf8)
{
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (char c : cp1251) {
        unsigned char byte = (unsigned char)c;
        uint32_t code = byte < 0x80 ? byte : kUpperHalf[byte - 0x80];
        if (byte >= 0x80 && code == 0)
            return 0;
        AppendUtf8(code, &out);
    }
    *utf8 = out;
    return 1;
}

// The code point of the UTF-8 sequence at text[*at], advancing *at past it; -1 for a
// sequence that is not well-formed. Only the one to three byte forms are decoded: every
// character of the code page lies below U+10000, so a longer one fails the look-up anyway.
static int32_t NextCodePoint(const std::string& text, size_t* at)
{
    unsigned char lead = (unsigned char)text[*at];
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    if (length == 0 || *at + length > text.size())
        return -1;
    uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : lead & 0x0Fu;
    for (size_t i = 1; i < length; i++) {
        unsigned char next = (unsigned char)text[*at + i];
        if ((next & 0xC0) != 0x80)
            return -1;
        code = code << 6 | (next & 0x3Fu);
    }
    // The shortest form only: C0 AF must not pass for '/'.
    if ((length == 2 && code < 0x80) || (length == 3 && code < 0x800))
        return -1;
    *at += length;
    return (int32_t)code;
}

static int CodePointToByte(uint32_t code, unsigned char* byte)
{
    if (code < 0x80) {
        *byte = (unsigned char)code;
        return 1;
    }
    // А to я, the most of any Russian name, lie in order at 0xC0 to 0xFF.
    if (code >= 0x0410 && code <= 0x044F) {
        *byte = (unsigned char)(0xC0 + (code - 0x0410));
        return 1;
    }
    for (int i = 0; i < 128; i++) {
        if (kUpperHalf[i] != 0 && kUpperHalf[i] == code) {
            *byte = (unsigned char)(0x80 + i);
            return 1;
        }
    }
    return 0;
}

int Utf8ToCp1251(const std::string& utf8, std::string* cp1251)
{
    std::string out;
    out.reserve(utf8.size());
    size_t at = 0;
    while (at < utf8.size()) {
        int32_t code = NextCodePoint(utf8, &at);
        unsigned char byte = 0;
        if (code < 0 || !CodePointToByte((uint32_t)code, &byte))
            return 0;
        out.push_back((char)byte);
    }
    *cp1251 = out;
    return 1;
}
