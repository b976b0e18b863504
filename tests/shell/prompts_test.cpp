// The prompts' dialogs, called directly and answered through their real
// controls by a second thread while the test's thread runs the modal dialog.
#ifdef ZOR_WIN32
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/error_state.h"
#include "platform/strings.h"
#include "shell/sfx_settings.h"
#include "shell/win32/prompts.h"

namespace {

// A visible dialog of this process with the caption, waited for up to
// timeoutMs; nullptr when none came.
HWND WaitForDialog(const char* caption, DWORD timeoutMs = 10000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
    HWND window = ::FindWindowA("#32770", caption);
    if (window != nullptr && ::IsWindowVisible(window)) return window;
    ::Sleep(20);
  }
  return nullptr;
}

std::string ControlText(HWND window, int id) {
  char text[2048];
  text[0] = 0;
  ::GetDlgItemTextA(window, id, text, sizeof(text));
  return text;
}

// Presses a button the way a click does. Posted: the press may open a
// nested modal window, which the answering thread then has to answer.
void Press(HWND window, int id) {
  ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
}

// Answers the dialogs on a thread of its own; the destructor waits for it.
// A step that finds no dialog records a failure and gives up, so that a
// dialog that never comes does not hang the test (and one that comes
// unexpectedly shows as the modal call not returning the answer wanted).
class Answerer {
 public:
  explicit Answerer(std::function<void()> steps) : Steps(std::move(steps)) {
    Thread = ::CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~Answerer() {
    ::WaitForSingleObject(Thread, 60000);
    ::CloseHandle(Thread);
  }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<Answerer*>(self)->Steps();
    return 0;
  }
  std::function<void()> Steps;
  HANDLE Thread;
};

class PromptsTest : public testing::Test {
 protected:
  void SetUp() override {
    ErrorState::ResetForTesting();
    ClearPromptSettings();
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    Folder = std::string(temp) + "zor-prompts-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(Folder.c_str(), nullptr);
  }
  void TearDown() override {
    for (const std::string& file : Made) {
      ::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileA(file.c_str());
    }
    Made.clear();
    ::RemoveDirectoryA(Folder.c_str());
    ClearPromptSettings();
  }
  static void ClearPromptSettings() {
    Settings.Password[0] = 0;
    Settings.PasswordEntry[0] = 0;
    Settings.OverwriteAll = false;
    Settings.SkipAll = false;
  }
  // Folder\name with size bytes (a sparse file for large sizes).
  std::string MakeFile(const std::string& name, uint64_t size = 0) {
    std::string path = Folder + "\\" + name;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    ::SetEndOfFile(file);
    ::CloseHandle(file);
    Made.push_back(path);
    return path;
  }
  std::string Folder;
  std::vector<std::string> Made;
};

TEST(FormatNumber, GroupsDigitsOfTheWhole64BitValue) {
  struct Case {
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {3000000000u, "3,000,000,000"},   // above the signed 32-bit range
      {5000000000ull, "5,000,000,000"},   // above 32 bits
      {18446744073709551615ull, "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) {
    char text[kNumberTextSize];
    FormatNumber(c.value, text);
    EXPECT_STREQ(text, c.text);
  }
}

// ---- next volume

TEST_F(PromptsTest, NextVolumeShowsTheNameAndReturnsTheCorrectedOne) {
  char name[kPathSize];
  StrCopy(name, "C:\\setup\\data.z02");
  std::string shown;
  {
    Answerer answer([&] {
      HWND dialog = WaitForDialog("Next volume is required");
      ASSERT_NE(dialog, nullptr);
      shown = ControlText(dialog, 101);
      ::SetDlgItemTextA(dialog, 101, "D:\\disk2\\data.z02");
      Press(dialog, IDOK);
    });
    EXPECT_TRUE(AskNextVolume(name));
  }
  EXPECT_EQ(shown, "C:\\setup\\data.z02");
  EXPECT_STREQ(name, "D:\\disk2\\data.z02");
}

TEST_F(PromptsTest, NextVolumeCancelledByButtonOrClosing) {
  for (bool byButton : {true, false}) {
    char name[kPathSize];
    StrCopy(name, "C:\\setup\\data.z02");
    {
      Answerer answer([&] {
        HWND dialog = WaitForDialog("Next volume is required");
        ASSERT_NE(dialog, nullptr);
        ::SetDlgItemTextA(dialog, 101, "edited, then given up");
        if (byButton) Press(dialog, IDCANCEL);
        else ::PostMessageA(dialog, WM_CLOSE, 0, 0);
      });
      EXPECT_FALSE(AskNextVolume(name)) << (byButton ? "Cancel" : "closed");
    }
    EXPECT_STREQ(name, "C:\\setup\\data.z02");
  }
}

// What Browse's file dialog offers: its filter list, and the files it lists
// with the first filter.
struct BrowseView {
  std::vector<std::string> Filters;
  std::vector<std::string> Listed;
};

BrowseView ReadFileDialog(HWND files) {
  BrowseView view;
  HWND filter = ::GetDlgItem(files, 0x470);   // "Files of type"
  int count = static_cast<int>(::SendMessageA(filter, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; i++) {
    char item[kPathSize];
    ::SendMessageA(filter, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
    view.Filters.push_back(item);
  }
  HWND list = ::FindWindowExA(::FindWindowExA(files, nullptr, "SHELLDLL_DefView", nullptr), nullptr,
                              "SysListView32", nullptr);
  // The folder is read in the background: wait for its listing to settle.
  int listed = -1;
  for (int i = 0; i < 50; i++) {
    int now = static_cast<int>(::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    if (now > 0 && now == listed) break;
    listed = now;
    ::Sleep(100);
  }
  for (int i = 0; i < listed; i++) {
    char text[kPathSize];
    LVITEMA item = {};
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    ::SendMessageA(list, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
    view.Listed.push_back(text);
  }
  return view;
}

// Browse lists only the missing file by its own name first, also when the
// name holds ';' (which separates patterns in a filter: split, it would list
// "vol" and "1.z01" instead); a file chosen in the dialog goes into the field.
TEST_F(PromptsTest, NextVolumeBrowseListsTheMissingFileFirst) {
  for (const char* missing : {"data.z02", "vol;1.z01"}) {
    for (const char* other : {"vol", "1.z01", "data.z03", "other.bin"}) MakeFile(other);
    std::string wanted = MakeFile(missing);
    std::string chosen = MakeFile("chosen.bin");
    char name[kPathSize];
    StrCopy(name, wanted.c_str());
    BrowseView view;
    std::string field;
    {
      Answerer answer([&] {
        HWND dialog = WaitForDialog("Next volume is required");
        ASSERT_NE(dialog, nullptr);
        Press(dialog, 102);
        HWND files = WaitForDialog("Next volume");
        ASSERT_NE(files, nullptr);
        view = ReadFileDialog(files);
        ::SetDlgItemTextA(files, 0x47c, chosen.c_str());   // "File name"
        Press(files, IDOK);
        for (int i = 0; i < 100 && ControlText(dialog, 101) != chosen; i++) ::Sleep(50);
        field = ControlText(dialog, 101);
        Press(dialog, IDOK);
      });
      EXPECT_TRUE(AskNextVolume(name));
    }
    EXPECT_EQ(view.Filters, (std::vector<std::string>{missing, "All files"}));
    EXPECT_EQ(view.Listed, std::vector<std::string>{missing});
    EXPECT_EQ(field, chosen);
    EXPECT_EQ(std::string(name), chosen);
  }
}

// ---- password

TEST_F(PromptsTest, PasswordIsAskedOnceAndRemembered) {
  char password[kPasswordSize];
  std::string label;
  {
    Answerer answer([&] {
      HWND dialog = WaitForDialog("Enter password");
      ASSERT_NE(dialog, nullptr);
      label = ControlText(dialog, 102);
      ::SetDlgItemTextA(dialog, 101, "secret");
      Press(dialog, IDOK);
    });
    EXPECT_TRUE(AskPassword(PasswordForEntry, "docs\\a.txt", password, sizeof(password)));
  }
  EXPECT_EQ(label, "docs\\a.txt");
  EXPECT_STREQ(password, "secret");
  EXPECT_STREQ(Settings.Password, "secret");
  EXPECT_EQ(GetRunState(), RunState::Normal);
  // Later entries and the headers get it without a dialog (none is answered
  // here: one would keep the call from returning).
  for (PasswordKind kind : {PasswordForEntry, PasswordForHeaders}) {
    char again[kPasswordSize];
    EXPECT_TRUE(AskPassword(kind, "b.txt", again, sizeof(again)));
    EXPECT_STREQ(again, "secret");
  }
  // It is cut to the size asked for.
  char small[4];
  EXPECT_TRUE(AskPassword(PasswordForEntry, "c.txt", small, sizeof(small)));
  EXPECT_STREQ(small, "sec");
}

TEST_F(PromptsTest, PasswordCancelledOrEmpty) {
  struct Case {
    const char* how;
    int button;
    const char* typed;
    RunState state;
  };
  const Case cases[] = {
      {"Cancel", IDCANCEL, "typed but cancelled", RunState::CancelRequested},
      {"closed", 0, "typed but closed", RunState::CancelRequested},
      {"empty OK", IDOK, "", RunState::Normal},
  };
  for (const Case& c : cases) {
    ErrorState::ResetForTesting();
    char password[kPasswordSize];
    StrCopy(password, "stale");
    {
      Answerer answer([&] {
        HWND dialog = WaitForDialog("Enter password");
        ASSERT_NE(dialog, nullptr);
        ::SetDlgItemTextA(dialog, 101, c.typed);
        if (c.button != 0) Press(dialog, c.button);
        else ::PostMessageA(dialog, WM_CLOSE, 0, 0);
      });
      EXPECT_FALSE(AskPassword(PasswordForHeaders, "setup.exe", password, sizeof(password))) << c.how;
    }
    EXPECT_STREQ(password, "") << c.how;
    EXPECT_STREQ(Settings.Password, "") << c.how;
    EXPECT_EQ(GetRunState(), c.state) << c.how;
  }
}

TEST_F(PromptsTest, PasswordFromTheCommandLineIsNeverAsked) {
  StrCopy(Settings.Password, "given");
  char password[kPasswordSize];
  EXPECT_TRUE(AskPassword(PasswordForEntry, "a.txt", password, sizeof(password)));
  EXPECT_STREQ(password, "given");
}

// ---- replace and rename

struct ReplaceView {
  std::string Name, OldSize, OldTime, NewSize, NewTime;
  bool OldIcon = false, NewIcon = false;
};

ReplaceView ReadReplaceDialog(HWND dialog) {
  ReplaceView view;
  view.Name = ControlText(dialog, 101);
  view.OldSize = ControlText(dialog, 104);
  view.NewSize = ControlText(dialog, 105);
  view.OldTime = ControlText(dialog, 106);
  view.NewTime = ControlText(dialog, 107);
  view.OldIcon = ::SendDlgItemMessageA(dialog, 102, STM_GETICON, 0, 0) != 0;
  view.NewIcon = ::SendDlgItemMessageA(dialog, 103, STM_GETICON, 0, 0) != 0;
  return view;
}

const uint32_t kNewDosTime = (41u << 25) | (3u << 21) | (4u << 16) | (17u << 11) | (6u << 5) | 4u;

// Every button's answer, the standing answers two of them leave, and the
// attributes that Yes clears.
TEST_F(PromptsTest, ReplaceAnswersOfEveryButton) {
  struct Case {
    int button;   // 0: the window is closed
    char answer;
    bool overwriteAll, skipAll, cleared;
  };
  const Case cases[] = {
      {108, kReplaceYes, false, false, true},   {109, kReplaceNo, false, false, false},
      {111, kReplaceYes, true, false, true},    {112, kReplaceNo, false, true, false},
      {113, kReplaceCancel, false, false, false}, {0, kReplaceCancel, false, false, false},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string path = MakeFile("old.txt", 10);
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    char name[kPathSize];
    StrCopy(name, path.c_str());
    char answer;
    {
      Answerer answerer([&] {
        HWND dialog = WaitForDialog("Confirm file replace");
        ASSERT_NE(dialog, nullptr);
        if (c.button != 0) Press(dialog, c.button);
        else ::PostMessageA(dialog, WM_CLOSE, 0, 0);
      });
      answer = AskReplace(name, 5, kNewDosTime);
    }
    EXPECT_EQ(answer, c.answer) << "button " << c.button;
    EXPECT_EQ(Settings.OverwriteAll, c.overwriteAll) << "button " << c.button;
    EXPECT_EQ(Settings.SkipAll, c.skipAll) << "button " << c.button;
    EXPECT_EQ(GetRunState(), c.answer == kReplaceCancel ? RunState::CancelRequested : RunState::Normal);
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    EXPECT_EQ((attributes & FILE_ATTRIBUTE_READONLY) == 0, c.cleared) << "button " << c.button;
    EXPECT_STREQ(name, path.c_str());
    TearDown();
  }
}

// Standing answers (from an earlier prompt or the script) answer without a
// dialog: none is answered here, so one would keep the call from returning.
TEST_F(PromptsTest, ReplaceStandingAnswers) {
  std::string path = MakeFile("old.txt", 1);
  ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  char name[kPathSize];
  StrCopy(name, path.c_str());
  Settings.SkipAll = true;
  EXPECT_EQ(AskReplace(name, 1, kNewDosTime), kReplaceNo);
  EXPECT_NE(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  Settings.OverwriteAll = true;   // wins over SkipAll
  EXPECT_EQ(AskReplace(name, 1, kNewDosTime), kReplaceYes);
  EXPECT_EQ(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// Rename: a cancelled or emptied rename asks again; a given name is returned.
TEST_F(PromptsTest, ReplaceRenameAndItsWayBack) {
  std::string path = MakeFile("old.txt", 1);
  char name[kPathSize];
  StrCopy(name, path.c_str());
  int replaceShown = 0;
  std::string renameFrom, renameTo;
  char answer;
  {
    Answerer answerer([&] {
      const char* const givenNames[] = {nullptr, "", "new name.txt"};
      for (const char* given : givenNames) {
        HWND dialog = WaitForDialog("Confirm file replace");
        ASSERT_NE(dialog, nullptr);
        replaceShown++;
        Press(dialog, 110);
        HWND rename = WaitForDialog("Rename");
        ASSERT_NE(rename, nullptr);
        renameFrom = ControlText(rename, 101);
        renameTo = ControlText(rename, 102);
        if (given == nullptr) {
          Press(rename, IDCANCEL);
        } else {
          ::SetDlgItemTextA(rename, 102, given);
          Press(rename, IDOK);
        }
        for (int i = 0; i < 100 && ::IsWindow(rename); i++) ::Sleep(20);
      }
    });
    answer = AskReplace(name, 1, kNewDosTime);
  }
  EXPECT_EQ(answer, kReplaceRenamed);
  EXPECT_EQ(replaceShown, 3);
  EXPECT_EQ(renameFrom, path);
  EXPECT_EQ(renameTo, path);
  EXPECT_STREQ(name, "new name.txt");
}

std::string ExpectedStamp(const SYSTEMTIME& time) {
  char date[64], clock[64];
  ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, sizeof(date));
  ::GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, clock, sizeof(clock));
  return std::string("modified on ") + date + " " + clock;
}

// What the dialog shows of both files: the name with '\' for '/', sizes
// grouped (the existing one in full, past 4 GiB), and the times, the
// existing file's in local time, the new one's DOS time as it is.
TEST_F(PromptsTest, ReplaceShowsBothFiles) {
  std::string path = MakeFile("big.bin", 5000000000ull);
  SYSTEMTIME local = {2019, 11, 0, 23, 8, 42, 30, 0};
  FILETIME localTime, utc;
  ::SystemTimeToFileTime(&local, &localTime);
  ::LocalFileTimeToFileTime(&localTime, &utc);
  HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ::SetFileTime(file, nullptr, nullptr, &utc);
  ::CloseHandle(file);
  std::string slashed = path;
  for (char& ch : slashed)
    if (ch == '\\') ch = '/';
  char name[kPathSize];
  StrCopy(name, slashed.c_str());
  ReplaceView view;
  {
    Answerer answerer([&] {
      HWND dialog = WaitForDialog("Confirm file replace");
      ASSERT_NE(dialog, nullptr);
      view = ReadReplaceDialog(dialog);
      Press(dialog, 109);
    });
    EXPECT_EQ(AskReplace(name, 3000000000u, kNewDosTime), kReplaceNo);
  }
  EXPECT_EQ(view.Name, path);
  EXPECT_EQ(view.OldSize, "5,000,000,000 bytes");
  EXPECT_EQ(view.NewSize, "3,000,000,000 bytes");
  EXPECT_EQ(view.OldTime, ExpectedStamp(local));
  SYSTEMTIME dos = {2021, 3, 0, 4, 17, 6, 8, 0};
  EXPECT_EQ(view.NewTime, ExpectedStamp(dos));
  EXPECT_EQ(view.NewTime, "modified on 3/4/2021 5:06 PM");
  EXPECT_TRUE(view.OldIcon);
  EXPECT_TRUE(view.NewIcon);
}

// A folder in the way shows no size of its own, nor an empty new one; a file
// gone before the dialog shows only its name.
TEST_F(PromptsTest, ReplaceShowsLessForFoldersAndVanishedFiles) {
  std::string folder = Folder + "\\in the way";
  ::CreateDirectoryA(folder.c_str(), nullptr);
  struct Case {
    std::string name;
    uint64_t newSize;
    bool oldSize, newSize_, times;
  };
  const Case cases[] = {
      {folder, 0, false, false, true},
      {folder, 7, false, true, true},
      {Folder + "\\vanished.txt", 7, false, false, false},
  };
  for (const Case& c : cases) {
    char name[kPathSize];
    StrCopy(name, c.name.c_str());
    ReplaceView view;
    {
      Answerer answerer([&] {
        HWND dialog = WaitForDialog("Confirm file replace");
        ASSERT_NE(dialog, nullptr);
        view = ReadReplaceDialog(dialog);
        Press(dialog, 109);
      });
      EXPECT_EQ(AskReplace(name, c.newSize, kNewDosTime), kReplaceNo);
    }
    EXPECT_EQ(view.Name, c.name);
    EXPECT_EQ(!view.OldSize.empty(), c.oldSize) << c.name << " '" << view.OldSize << "'";
    EXPECT_EQ(!view.NewSize.empty(), c.newSize_) << c.name << " '" << view.NewSize << "'";
    EXPECT_EQ(!view.OldTime.empty(), c.times) << c.name;
    EXPECT_EQ(!view.NewTime.empty(), c.times) << c.name;
    EXPECT_EQ(view.NewIcon, c.times) << c.name;
  }
  ::RemoveDirectoryA(folder.c_str());
}

}  // namespace
#endif
