// The password prompt opened from the main window: confirm, close box, Escape, the cut.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ui/input_dialog.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"
#include "ui_test_support.h"

namespace {

// Opens the password prompt from a real main window and checks what it shows and what lands in
// g_main_window.password. Look, Type, Press and CloseBox build step functions, and OpenPrompt
// clicks the password button while RunWithModalSteps plays them in list order inside the prompt's
// modal loop. The last step has to close the prompt, or the click would not return. The stored
// password carries over between openings of one window, which several tests build on.
const char kCaption[] = "\302\342\345\344\350\362\345 \357\340\360\356\353\374";  // "enter password"

// What the prompt showed when the first step looked at it.
struct PromptSeen {
    HWND dialog = nullptr;
    std::string caption;
    std::string prompt;
    std::string value;
    DWORD selection = 0;
    bool value_has_focus = false;
    LONG value_style = 0;
};

// Copies everything out while the prompt is up, because its controls are gone when the test
// asserts. The step keeps the pointer, so the PromptSeen has to outlive the OpenPrompt call.
std::function<void(HWND)> Look(PromptSeen* seen)
{
    return [seen](HWND dialog) {
        seen->dialog = dialog;
        seen->caption = WindowText(dialog);
        seen->prompt = WindowText(GetDlgItem(dialog, IDC_INPUT_PROMPT));
        seen->value = WindowText(GetDlgItem(dialog, IDC_INPUT_VALUE));
        // With null pointers EM_GETSEL reports only through its result: start in the low word, end
        // in the high word. "secret" fully selected gives 0 and 6.
        seen->selection = static_cast<DWORD>(SendMessageA(GetDlgItem(dialog, IDC_INPUT_VALUE), EM_GETSEL, 0, 0));
        seen->value_has_focus = GetFocus() == GetDlgItem(dialog, IDC_INPUT_VALUE);
        seen->value_style = GetWindowLongA(GetDlgItem(dialog, IDC_INPUT_VALUE), GWL_STYLE);
    };
}

// Replaces the whole text at once instead of typing it, so an edit control's typing limit does not
// shorten it.
std::function<void(HWND)> Type(const std::string& text)
{
    return [text](HWND dialog) { SetDlgItemTextA(dialog, IDC_INPUT_VALUE, text.c_str()); };
}

// The key is posted, not sent, so that the modal loop fetches it and the dialog manager gets to
// interpret Enter or Escape.
std::function<void(HWND)> Press(WPARAM key)
{
    return [key](HWND dialog) { PostKey(GetDlgItem(dialog, IDC_INPUT_VALUE), key); };
}

std::function<void(HWND)> CloseBox()
{
    return [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); };
}

// Returns the number of steps played; fewer than the list holds means the prompt closed early.
int OpenPrompt(const OpenMainWindow& window, const std::vector<std::function<void(HWND)>>& steps)
{
    return RunWithModalSteps([&window] { window.Click(IDC_PASSWORD); }, steps);
}

TEST(PasswordPrompt, EnterConfirmsAndTheNextOpeningShowsItSelected)
{
    OpenMainWindow window;
    PromptSeen first;
    EXPECT_EQ(OpenPrompt(window, {Look(&first), Type("secret"), Press(VK_RETURN)}), 3);
    EXPECT_EQ(first.caption, kCaption);
    EXPECT_EQ(first.prompt,
              "\302\340\370 \340\360\365\350\342 \341\363\344\345\362 \362\360\345\341\356\342\340\362\374\r\n"
              "\357\340\360\356\353\374 \344\353\377 \360\340\361\357\340\352\356\342\352\350.\r\n"
              "\307\340\357\356\354\355\350\362\345 \345\343\356.");
    EXPECT_EQ(first.value, "");
    EXPECT_TRUE(first.value_has_focus);
    EXPECT_TRUE(first.value_style & ES_PASSWORD);
    EXPECT_EQ(std::string(g_main_window.password), "secret");
    // Confirming must end only the prompt, and the main window, disabled while the prompt was
    // modal, must be usable again.
    EXPECT_FALSE(DialogEnded(window.dialog));
    EXPECT_TRUE(IsWindowEnabled(window.dialog));

    PromptSeen second;
    EXPECT_EQ(OpenPrompt(window, {Look(&second), Press(VK_RETURN)}), 2);
    EXPECT_EQ(second.value, "secret");
    EXPECT_EQ(LOWORD(second.selection), 0);
    EXPECT_EQ(HIWORD(second.selection), 6);  // the whole text selected
    EXPECT_EQ(std::string(g_main_window.password), "secret");

    // An empty confirmed value clears the password.
    OpenPrompt(window, {Type(""), Press(VK_RETURN)});
    EXPECT_EQ(std::string(g_main_window.password), "");
}

TEST(PasswordPrompt, CloseBoxKeepsThePreviousPassword)
{
    OpenMainWindow window;
    OpenPrompt(window, {Type("old"), Press(VK_RETURN)});
    ASSERT_EQ(std::string(g_main_window.password), "old");
    // A count of 2 shows that "new" was in the field before the close box was used.
    EXPECT_EQ(OpenPrompt(window, {Type("new"), CloseBox()}), 2);
    EXPECT_EQ(std::string(g_main_window.password), "old");
}

TEST(PasswordPrompt, EscapeLeavesThePromptOpen)
{
    OpenMainWindow window;
    PromptSeen after_escape;
    // Look runs on a later tick than Escape. Had Escape closed the prompt, only 2 steps would have
    // played.
    int played = OpenPrompt(window, {Type("typed"), Press(VK_ESCAPE), Look(&after_escape), CloseBox()});
    EXPECT_EQ(played, 4);
    EXPECT_EQ(after_escape.caption, kCaption);  // still the prompt, still open
    EXPECT_EQ(after_escape.value, "typed");
    EXPECT_EQ(std::string(g_main_window.password), "");
}

TEST(PasswordPrompt, KeepsTheFirst254Characters)
{
    OpenMainWindow window;
    std::string typed;
    // Cycling letters make a shifted cut visible: the last kept index, 253, holds 't' (253 % 26 =
    // 19).
    for (int i = 0; i < 300; i++)
        typed += static_cast<char>('a' + i % 26);
    OpenPrompt(window, {Type(typed), Press(VK_RETURN)});
    EXPECT_EQ(std::string(g_main_window.password), typed.substr(0, 254));
}

TEST(PasswordPrompt, SurvivesModeSwitchesAndIsDisabledInUnpackMode)
{
    OpenMainWindow window;
    OpenPrompt(window, {Type("kept"), Press(VK_RETURN)});
    window.Click(IDC_MODE_UNPACK);
    EXPECT_FALSE(IsWindowEnabled(window.Item(IDC_PASSWORD)));
    window.Click(IDC_MODE_PACK);
    EXPECT_TRUE(IsWindowEnabled(window.Item(IDC_PASSWORD)));
    EXPECT_EQ(std::string(g_main_window.password), "kept");
}

TEST(PasswordPrompt, IsWipedWhenTheWindowGoes)
{
    {
        OpenMainWindow window;
        OpenPrompt(window, {Type("wipe me"), Press(VK_RETURN)});
        ASSERT_EQ(std::string(g_main_window.password), "wipe me");
    }
    // Checks the whole array, since a lone terminator at the front would still leave "ipe me"
    // behind it.
    for (char c : g_main_window.password)
        ASSERT_EQ(c, '\0');
}

TEST(InputDialog, ClosingWithoutConfirmingLeavesTheValue)
{
    char value[256] = "before";
    // Starts at -1, which is neither of the two results expected below.
    int confirmed = -1;
    RunWithModalSteps([&] { confirmed = InputDialog(nullptr, "Caption", "Prompt", value); },
                      {Type("after"), CloseBox()});
    EXPECT_EQ(confirmed, 0);
    EXPECT_STREQ(value, "before");
    RunWithModalSteps([&] { confirmed = InputDialog(nullptr, "Caption", "Prompt", value); },
                      {Type("after"), Press(VK_RETURN)});
    EXPECT_EQ(confirmed, 1);
    EXPECT_STREQ(value, "after");
}

}  // namespace
