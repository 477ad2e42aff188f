// The dialog templates as stored in the program's resources: every control's class, text,
// id, position, size and exact style, and the dialogs' own styles, captions and fonts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/resource_ids.h"

namespace {

// One control or the dialog itself, decoded from an extended dialog template.
struct TemplateItem {
    // Field order matters: the rows of the expected table in MainWindowTemplate are brace lists
    // that fill these members by position, from style and ex_style through the rectangle to id,
    // class and text.
    DWORD style = 0;
    DWORD ex_style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int id = 0;
    std::string window_class;  // "Button", "Edit", "Static" for the system's ordinals
    std::string text;          // Windows-1251
};

struct DialogTemplate {
    TemplateItem dialog;
    // These stay 0, and font stays empty, when the dialog style lacks DS_SETFONT, because the
    // template then holds no font block.
    int point_size = 0, weight = 0, italic = 0, charset = 0;
    std::string font;
    std::vector<TemplateItem> items;
};

// The length excludes the terminator, so the conversion writes none and its result is exactly the
// byte count to keep. The buffer of two bytes per character plus one is more than a single-byte
// code page needs. An empty text makes the call return 0 and yields an empty string.
std::string FromWide(const WCHAR* text, size_t length)
{
    std::string out(length * 2 + 1, '\0');
    int got = WideCharToMultiByte(1251, 0, text, static_cast<int>(length), &out[0], static_cast<int>(out.size()),
                                  nullptr, nullptr);
    out.resize(got > 0 ? got : 0);
    return out;
}

// A cursor over the raw template bytes. Each read moves p past what it consumed, so the calls have
// to follow the stored field order exactly; one read too many or too few shifts everything after
// it.
struct Reader {
    const BYTE* p;
    // Copied with memcpy because a field need not lie on its natural boundary after strings of
    // varying length.
    WORD Word() { WORD v; memcpy(&v, p, 2); p += 2; return v; }
    DWORD Dword() { DWORD v; memcpy(&v, p, 4); p += 4; return v; }
    std::string String()
    {
        const WCHAR* start = reinterpret_cast<const WCHAR*>(p);
        size_t length = 0;
        while (start[length])
            length++;
        // The extra unit steps over the terminator, so even an empty string consumes two bytes.
        p += 2 * (length + 1);
        return FromWide(start, length);
    }
    std::string StringOrOrdinal()
    {
        // Looks at the first word without moving. 0xFFFF announces an ordinal in the next word,
        // four bytes in all; otherwise the same word already belongs to a string and must be read
        // again by String(). A zero word is simply an empty string, which is how an absent menu or
        // class comes out as "".
        WORD first;
        memcpy(&first, p, 2);
        if (first == 0xFFFF) {
            p += 2;
            WORD ordinal = Word();
            switch (ordinal) {
            case 0x80: return "Button";
            case 0x81: return "Edit";
            case 0x82: return "Static";
            }
            return "#" + std::to_string(ordinal);
        }
        return String();
    }
    // Rounds the offset from the template's start up to a multiple of four. Offset 26 gives (4 -
    // 2) % 4 = 2 and moves to 28; offset 28 gives 4 % 4 = 0 and stays.
    void Align(const BYTE* base) { p += (4 - (p - base) % 4) % 4; }
};

// Reads the template from the running executable itself, so the test program must be linked with
// the same resources. When the id is not found the result stays blank and the callers fail on
// their comparisons.
DialogTemplate LoadTemplate(int id)
{
    DialogTemplate result;
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
    if (!found)
        return result;
    const BYTE* base = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    Reader r{base};
    EXPECT_EQ(r.Word(), 1);       // dlgVer
    EXPECT_EQ(r.Word(), 0xFFFF);  // an extended template
    r.Dword();                    // help id
    // The extended format stores the extended style before the style, the reverse of the older
    // dialog template and of the member order in TemplateItem.
    result.dialog.ex_style = r.Dword();
    result.dialog.style = r.Dword();
    int count = r.Word();
    // Positions are signed: without the cast a stored 0xFFFF would read as 65535 instead of -1.
    result.dialog.x = static_cast<short>(r.Word());
    result.dialog.y = static_cast<short>(r.Word());
    result.dialog.width = r.Word();
    result.dialog.height = r.Word();
    EXPECT_EQ(r.StringOrOrdinal(), "");  // no menu
    EXPECT_EQ(r.StringOrOrdinal(), "");  // the standard dialog class
    result.dialog.text = r.String();
    // The font block exists only with this style bit. Reading it regardless would take the first
    // control's bytes for a font.
    if (result.dialog.style & DS_SETFONT) {
        result.point_size = r.Word();
        result.weight = r.Word();
        result.italic = *r.p++;
        result.charset = *r.p++;
        result.font = r.String();
    }
    for (int i = 0; i < count; i++) {
        // Every control record starts on a four-byte boundary, and the strings before it end
        // anywhere, so the padding is skipped before the first record too.
        r.Align(base);
        TemplateItem item;
        r.Dword();  // help id
        item.ex_style = r.Dword();
        item.style = r.Dword();
        item.x = static_cast<short>(r.Word());
        item.y = static_cast<short>(r.Word());
        item.width = r.Word();
        item.height = r.Word();
        // The id takes four bytes here, not the two of the older format.
        item.id = static_cast<int>(r.Dword());
        item.window_class = r.StringOrOrdinal();
        item.text = r.StringOrOrdinal();
        r.p += r.Word();  // creation data
        result.items.push_back(item);
    }
    return result;
}

const DWORD kShown = WS_CHILD | WS_VISIBLE;

// Controls are compared by index, so the table has to list them in resource order. That order is
// also the tab order, which means that moving a control in the template fails this test even if
// nothing else changes.
TEST(DialogTemplates, MainWindowTemplate)
{
    DialogTemplate t = LoadTemplate(IDD_MAIN_WINDOW);
    EXPECT_EQ(t.dialog.style,
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(t.dialog.ex_style, static_cast<DWORD>(WS_EX_ACCEPTFILES));
    EXPECT_EQ(t.dialog.x, 0);
    EXPECT_EQ(t.dialog.y, 0);
    EXPECT_EQ(t.dialog.width, 240);
    EXPECT_EQ(t.dialog.height, 247);
    // This is the stored caption only; the running window shows another one, checked in
    // StartsInPackModeWithWelcome.
    EXPECT_EQ(t.dialog.text, "PAK Vantrel v2.3rus");
    EXPECT_EQ(t.font, "Times New Roman");
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.weight, 400);
    EXPECT_EQ(t.italic, 0);
    EXPECT_EQ(t.charset, 204);

    // The ids are written as numbers, so renumbering them in resource_ids.h shows up here. The two
    // mode buttons, 1007 and 1008, are plain push buttons in the template; the running window has
    // them as push-like check boxes.
    const TemplateItem expected[] = {
        {BS_DEFPUSHBUTTON | WS_TABSTOP | kShown, 0, 10, 221, 50, 16, 1002, "Button", "\317\323\321\312"},
        {BS_PUSHBUTTON | WS_TABSTOP | kShown, 0, 124, 221, 50, 16, 1003, "Button", "\302\333\325\316\304"},
        {ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_VSCROLL | WS_HSCROLL |
             WS_TABSTOP | kShown,
         0, 10, 98, 220, 102, 1000, "Edit", ""},
        {BS_PUSHBUTTON | WS_TABSTOP | kShown, 0, 180, 221, 50, 16, 1004, "Button", "\317\316\314\316\331\334"},
        {BS_PUSHBUTTON | WS_TABSTOP | kShown, 0, 10, 10, 110, 16, 1007, "Button",
         "\323\317\300\312\316\302\300\322\334"},
        {BS_PUSHBUTTON | WS_TABSTOP | kShown, 0, 120, 10, 110, 16, 1008, "Button",
         "\320\300\321\317\300\312\316\302\300\322\334"},
        {SS_LEFT | WS_GROUP | kShown, 0, 10, 32, 25, 8, -1, "Static", "\316\362\352\363\344\340"},
        {SS_LEFT | WS_GROUP | kShown, 0, 10, 52, 20, 8, -1, "Static", "\312\363\344\340"},
        {ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kShown, 0, 40, 30, 170, 14, 1009, "Edit", ""},
        {ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kShown, 0, 40, 50, 170, 14, 1010, "Edit", ""},
        {BS_PUSHBUTTON | WS_TABSTOP | kShown, 0, 216, 30, 14, 14, 1011, "Button", "..."},
        {BS_PUSHBUTTON | WS_TABSTOP | kShown, 0, 216, 50, 14, 14, 1012, "Button", "..."},
        {ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | kShown, 0, 100, 70, 110, 14, 1013, "Edit", ""},
        {SS_LEFT | WS_GROUP | kShown, 0, 10, 72, 90, 8, -1, "Static",
         "\315\345\352\356\354\357\360\345\361\361\350\360\356\342\340\362\374:"},
        {WS_BORDER | kShown, 0, 10, 205, 220, 12, 1014, "MSCTLS_PROGRESS32", "Progress1"},
        {BS_PUSHBUTTON | WS_TABSTOP | kShown, 0, 66, 221, 50, 16, 1005, "Button", "\317\300\320\316\313\334"},
    };
    // Must stop the test on a mismatch, since the loop below indexes both lists with one counter.
    ASSERT_EQ(t.items.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < t.items.size(); i++) {
        const TemplateItem& got = t.items[i];
        const TemplateItem& want = expected[i];
        SCOPED_TRACE("item " + std::to_string(i) + ", id " + std::to_string(want.id));
        // A label's id of -1 may be stored as 0xFFFF or 0xFFFFFFFF; cut to a short, both give -1,
        // while 1002 stays 1002.
        EXPECT_EQ(static_cast<short>(got.id), want.id);
        // Window class names ignore case in Windows, so the spelling in the resource is not held
        // to be exact.
        EXPECT_STRCASEEQ(got.window_class.c_str(), want.window_class.c_str());
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.style, want.style);
        EXPECT_EQ(got.ex_style, want.ex_style);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
    }
}

// A narrower check than the one for the main window: control classes and texts, the dialog's
// position and the charset are not compared.
TEST(DialogTemplates, InputDialogTemplate)
{
    DialogTemplate t = LoadTemplate(IDD_INPUT);
    EXPECT_EQ(t.dialog.style,
              static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS));
    EXPECT_EQ(t.dialog.width, 151);
    EXPECT_EQ(t.dialog.height, 63);
    EXPECT_EQ(t.dialog.text, "Input");
    EXPECT_EQ(t.font, "MS Shell Dlg");
    EXPECT_EQ(t.point_size, 8);
    EXPECT_EQ(t.weight, 400);
    ASSERT_EQ(t.items.size(), 2u);
    EXPECT_EQ(t.items[0].id, IDC_INPUT_VALUE);
    EXPECT_EQ(t.items[0].style, static_cast<DWORD>(ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP | kShown));
    EXPECT_EQ(t.items[0].x, 7);
    EXPECT_EQ(t.items[0].y, 40);
    EXPECT_EQ(t.items[0].width, 137);
    EXPECT_EQ(t.items[0].height, 14);
    EXPECT_EQ(t.items[1].id, IDC_INPUT_PROMPT);
    EXPECT_EQ(t.items[1].style, static_cast<DWORD>(ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP | kShown));
    EXPECT_EQ(t.items[1].x, 7);
    EXPECT_EQ(t.items[1].y, 7);
    EXPECT_EQ(t.items[1].width, 137);
    EXPECT_EQ(t.items[1].height, 29);
}

// LoadTemplate names no language when it looks up a template, so its tests would not notice a
// changed one; here the language is part of the request.
TEST(DialogTemplates, ResourcesAreRussian)
{
    EXPECT_NE(FindResourceExA(nullptr, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(IDD_MAIN_WINDOW),
                              MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)),
              nullptr);
    EXPECT_NE(FindResourceExA(nullptr, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(IDD_INPUT),
                              MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT)),
              nullptr);
}

}  // namespace
