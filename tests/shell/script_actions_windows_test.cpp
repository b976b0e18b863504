// The script's actions against the real system: programs started through
// the shell and waited for, Delete of a file in use and at a drive root,
// shell links in the user's folders, and the remembered destination in the
// registry. Windows only (run under Wine).
#if ZOR_WIN32
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/sys_registry_write.h"
#include "shell/delete_matching.h"
#include "shell/run_program.h"
#include "shell/saved_destination.h"
#include "shell/script_passes.h"
#include "shell/sfx_settings.h"
#include "shell/shortcuts.h"
#include "shell_link_reader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// This title names the shared owner window and is also handed to the probe through
// ZOR_PROBE_WATCH; the tests then read the probe's watch_visible lines to learn whether this
// window was visible while the probe ran.
const char kOwnerTitle[] = "zor actions owner";
// Key under HKEY_CURRENT_USER where SaveDestination writes; each SavedDestination test deletes the
// whole key before and after it runs, so values never carry over between tests.
const char kSavedKey[] = "Software\\Tarvolt SFX";

// The build tree's probe.exe, a host path, as Wine names it.
std::string ProbeExe() {
  // The build path gets the drive prefix and each '/' becomes '\\'; for example "/build/probe.exe"
  // becomes "Z:\\build\\probe.exe".
  std::string path = std::string("Z:") + ZOR_PROBE_EXE;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Reads the whole file as raw bytes; carriage returns are kept, so ProbeRecords strips them
// itself.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The probe's records: one list of lines per run, "start" to "end".
std::vector<std::vector<std::string>> ProbeRecords(const fs::path& log) {
  // A record holds the lines after its "start" line, not "start" itself; lines that come before
  // the first "start" belong to no record and are dropped.
  std::vector<std::vector<std::string>> records;
  std::istringstream in(ReadText(log));
  std::string line;
  while (std::getline(in, line)) {
    // A trailing '\r' is removed first, so "start\r\n" still compares equal to "start".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "start") records.emplace_back();
    else if (!records.empty()) records.back().push_back(line);
  }
  return records;
}

// Only a whole-line match counts: "end" does not match "ended".
bool Has(const std::vector<std::string>& record, const std::string& line) {
  for (const std::string& l : record)
    if (l == line) return true;
  return false;
}

std::vector<std::string> Arguments(const std::vector<std::string>& record) {
  std::vector<std::string> args;
  // rfind with position 0 is a starts-with test, and substr(4) drops the four characters of
  // "arg="; for example "arg=/S" yields "/S".
  for (const std::string& l : record)
    if (l.rfind("arg=", 0) == 0) args.push_back(l.substr(4));
  return args;
}

// Waits (at most 15 s) until the log holds count finished records.
std::vector<std::vector<std::string>> WaitForRecords(const fs::path& log, size_t count) {
  // 300 polls, 50 ms apart, give the 15 s limit. Only records holding an "end" line count, so a
  // probe that is still running is not counted. With count 0 the first poll already returns.
  for (int i = 0; i < 300; ++i) {
    auto records = ProbeRecords(log);
    size_t ended = 0;
    for (const auto& r : records) ended += Has(r, "end") ? 1 : 0;
    if (ended >= count) return records;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout the records read so far are returned anyway, so the caller's size assertion reports
  // what was found.
  return ProbeRecords(log);
}

std::string RegistryString(HKEY root, const char* key, const char* name) {
  char value[1024] = "";
  // One byte less than the buffer is offered, so a value stored without a terminator still ends in
  // the zero that the initialisation left in the last byte.
  DWORD size = sizeof(value) - 1;
  HKEY opened;
  if (::RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return "<no key>";
  LONG status = ::RegQueryValueExA(opened, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  ::RegCloseKey(opened);
  // The "<no key>" and "<no value>" markers let an assertion show which step failed, rather than
  // showing an empty string.
  return status == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

// Deletes key with all its subkeys.
void DeleteKeyTree(HKEY root, const std::string& key) {
  HKEY opened;
  // Subkey names are collected first and the key is closed before recursing, so every child is
  // deleted before its parent; RegDeleteKeyA cannot delete a key that still has subkeys. A missing
  // key skips straight to the delete, whose failure is ignored.
  if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
    char sub[256];
    std::vector<std::string> subs;
    for (DWORD i = 0; ::RegEnumKeyA(opened, i, sub, sizeof(sub)) == ERROR_SUCCESS; ++i) subs.push_back(sub);
    ::RegCloseKey(opened);
    for (const std::string& s : subs) DeleteKeyTree(root, key + "\\" + s);
  }
  ::RegDeleteKeyA(root, key.c_str());
}

// A scratch folder as the current folder, the probe at hand, a visible
// window standing for the installation dialog, and the probe's variables.
class WindowsActions : public ::testing::Test {
 protected:
  void SetUp() override {
    MemFill(&Settings, 0, sizeof(Settings));
    previous = fs::current_path();
    // Each test gets a folder named after the test, and any leftover from an earlier run is
    // removed first.
    dir = fs::path(::testing::TempDir()) /
          (std::string("zor_win_actions_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    // The probe writes its records to this log; sfxcmd and sfxname are given fixed values that
    // TempModeSetupIsWaitedForWithTheDialogHidden expects to see echoed by the probe.
    log = dir / "probe.log";
    ::SetEnvironmentVariableA("ZOR_PROBE_LOG", log.string().c_str());
    ::SetEnvironmentVariableA("ZOR_PROBE_WATCH", kOwnerTitle);
    ::SetEnvironmentVariableA("sfxcmd", "C:\\dl\\setup.exe -s2");
    ::SetEnvironmentVariableA("sfxname", "C:\\dl\\setup.exe");
    // One window for all tests: without a window manager, Wine waits up to
    // two seconds for each window it takes off the screen.
    if (owner == nullptr)
      owner = ::CreateWindowExA(0, "STATIC", kOwnerTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    // owner is static and created only while it is null, so every test of a suite shares the same
    // window.
    ASSERT_NE(owner, nullptr);
    ::ShowWindow(owner, SW_SHOWNORMAL);
  }
  // Runs once after the last test of a suite; the next suite's SetUp finds owner null and creates
  // the window again.
  static void TearDownTestSuite() {
    ::DestroyWindow(owner);
    owner = nullptr;
  }
  void TearDown() override {
    // Every variable that any test sets is cleared, so a STAY or STOP value cannot reach the probe
    // started by the next test.
    for (const char* name : {"ZOR_PROBE_LOG", "ZOR_PROBE_WATCH", "ZOR_PROBE_STAY", "ZOR_PROBE_STOP", "sfxcmd",
                             "sfxname"})
      ::SetEnvironmentVariableA(name, nullptr);
    fs::current_path(previous);
    std::error_code ec;
    fs::remove_all(dir, ec);
    MemFill(&Settings, 0, sizeof(Settings));
  }
  void CopyProbe(const fs::path& to) {
    fs::create_directories(to.parent_path());
    // The probe may be copied under any name, such as busy.tmp; an existing file of that name is
    // replaced.
    fs::copy_file(ProbeExe(), to, fs::copy_options::overwrite_existing);
  }
  // Runs command; returns the milliseconds that RunProgram took.
  long long Run(const std::string& command, bool presetup) {
    // RunProgram takes a writable buffer, so the command is copied into one first; the clock
    // covers only the RunProgram call.
    char buffer[kPathSize];
    StrCopy(buffer, command.c_str());
    auto start = Clock::now();
    RunProgram(buffer, presetup, owner);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  }

  fs::path previous, dir, log;
  static HWND owner;
};
// Out-of-class definition of the shared window handle.
HWND WindowsActions::owner = nullptr;

// ---- Programs ---------------------------------------------------------------

// The headline case: Setup=probe.exe /S in temporary mode.
TEST_F(WindowsActions, TempModeSetupIsWaitedForWithTheDialogHidden) {
  CopyProbe(dir / "probe.exe");
  Settings.TempMode = true;
  ::SetEnvironmentVariableA("ZOR_PROBE_STAY", "600");
  long long took = Run("probe.exe /S", false);
  auto records = ProbeRecords(log);
  ASSERT_EQ(records.size(), 1u);
  const auto& r = records[0];
  EXPECT_TRUE(Has(r, "end")) << "RunProgram returned before the program ended";
  EXPECT_GE(took, 600);
  EXPECT_EQ(Arguments(r), std::vector<std::string>{"/S"});
  // The probe must run in the scratch folder, which is the current folder when Run is called.
  EXPECT_TRUE(Has(r, "cwd=" + dir.string()));
  EXPECT_TRUE(Has(r, "sfxcmd=C:\\dl\\setup.exe -s2"));
  EXPECT_TRUE(Has(r, "sfxname=C:\\dl\\setup.exe"));
  EXPECT_TRUE(Has(r, "watch_visible=0")) << "the dialog was visible while the program ran";
  EXPECT_TRUE(::IsWindowVisible(owner)) << "the dialog was not shown again";
}

TEST_F(WindowsActions, SetupOutsideTempModeIsNotWaitedFor) {
  CopyProbe(dir / "my tools" / "probe.exe");
  ::SetEnvironmentVariableA("ZOR_PROBE_STAY", "3000");
  // The quoted folder name contains a space, and the quoted "b c" must reach the probe as a single
  // argument.
  long long took = Run("\"my tools\\probe.exe\" /a \"b c\"", false);
  // The probe stays 3000 ms, so a return under 2500 ms means RunProgram did not wait; the record
  // is then awaited separately.
  EXPECT_LT(took, 2500);
  auto records = WaitForRecords(log, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Arguments(records[0]), (std::vector<std::string>{"/a", "b c"}));
  EXPECT_TRUE(Has(records[0], "watch_visible=1"));
}

TEST_F(WindowsActions, SetupParametersFromTheCommandLineReplaceTheScriptsOwn) {
  CopyProbe(dir / "probe.exe");
  StrCopy(Settings.SetupParams, "/quiet /dir=x");
  // This runs as Presetup, and the script's own "/S /other" is dropped; the two words of
  // SetupParams arrive as two separate arguments.
  Run("probe.exe /S /other", true);
  auto records = ProbeRecords(log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Arguments(records[0]), (std::vector<std::string>{"/quiet", "/dir=x"}));
}

TEST_F(WindowsActions, PresetupIsWaitedForAndMayOmitExe) {
  CopyProbe(dir / "probe.exe");
  ::SetEnvironmentVariableA("ZOR_PROBE_STAY", "400");
  // "probe" has no extension; it must be found as probe.exe in the current folder.
  long long took = Run("probe /P", true);
  auto records = ProbeRecords(log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(Has(records[0], "end"));
  EXPECT_GE(took, 400);
  EXPECT_TRUE(Has(records[0], "watch_visible=0"));
  EXPECT_TRUE(::IsWindowVisible(owner));
}

TEST_F(WindowsActions, MissingPresetupIsSkipped) {
  // The probe beside the module would be what the shell finds for a bare
  // name; a Presetup must be in the destination.
  long long took = Run("probe.exe /P", true);
  // An absent log proves the probe never started, and the short time proves nothing was waited
  // for.
  EXPECT_LT(took, 1000);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(::IsWindowVisible(owner));
}

TEST_F(WindowsActions, BareSystemProgramNamesStillWork) {
  // Only the preparation is checked here; notepad is not started.
  char command[kPathSize] = "notepad readme.txt";
  ProgramStart start;
  ASSERT_TRUE(PrepareProgramStart(command, false, &start));
  char system[MAX_PATH];
  ::GetSystemDirectoryA(system, MAX_PATH);
  // The bare name must be resolved into the system directory, compared without regard to case.
  EXPECT_EQ(CompareNoCase(start.Program, (std::string(system) + "\\notepad.exe").c_str()), 0) << start.Program;
  EXPECT_STREQ(start.Parameters, "readme.txt");
}

// A document goes to the program registered for its type; the module does
// not wait for that program, but gives it a second to start.
TEST_F(WindowsActions, DocumentsAreHandedToTheirProgram) {
  HKEY key;
  // The extension is mapped to the type name; the byte count of 13 is its 12 characters plus the
  // terminator.
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CLASSES_ROOT, ".zorprobe", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("zorprobefile"), 13);
  ::RegCloseKey(key);
  // The open command quotes both the probe path and "%1", so the document path reaches the probe
  // as one argument even if it contains spaces.
  std::string open = "\"" + ProbeExe() + "\" \"%1\"";
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CLASSES_ROOT, "zorprobefile\\shell\\open\\command", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(open.c_str()),
                   static_cast<DWORD>(open.size() + 1));
  ::RegCloseKey(key);
  std::ofstream(dir / "notes.zorprobe") << "notes";
  ::SetEnvironmentVariableA("ZOR_PROBE_STAY", "4000");

  long long took = Run("notes.zorprobe", false);
  // With count 0 this returns at once; the loop below then polls for up to 5 s (100 × 50 ms) until
  // the probe's first record appears.
  auto records = WaitForRecords(log, 0);
  for (int i = 0; i < 100 && records.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    records = ProbeRecords(log);
  }
  // The keys are removed before any assertion, so a failing ASSERT cannot leave them behind.
  DeleteKeyTree(HKEY_CLASSES_ROOT, "zorprobefile");
  DeleteKeyTree(HKEY_CLASSES_ROOT, ".zorprobe");
  // At least the 1000 ms handler pause for a document outside Presetup and temporary mode, and
  // well under the 4000 ms the probe stays.
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 3500) << "the module waited for the document's program";
  ASSERT_EQ(records.size(), 1u);
  // The document reaches its program as a full path, compared without regard to case.
  EXPECT_EQ(CompareNoCase(Arguments(records[0]).at(0).c_str(), (dir / "notes.zorprobe").string().c_str()), 0);
  WaitForRecords(log, 1);   // the probe ends before its folder goes
}

// An information file is started with the verb "Install": its default
// section is installed (here, one registry value).
TEST_F(WindowsActions, InformationFilesAreInstalled) {
  // The DefaultInstall section's AddReg entry writes the string value Installed = "yes" under
  // HKCU\\Software\\ZorInfProbe.
  std::ofstream(dir / "probe.inf") << "[Version]\r\nSignature=\"$Windows NT$\"\r\n\r\n"
                                      "[DefaultInstall]\r\nAddReg=ZorProbeReg\r\n\r\n"
                                      "[ZorProbeReg]\r\nHKCU,\"Software\\ZorInfProbe\",Installed,,\"yes\"\r\n";
  // Any value left from an earlier run is removed, so a "yes" read below can only come from this
  // run; it is read right after Run returns.
  DeleteKeyTree(HKEY_CURRENT_USER, "Software\\ZorInfProbe");
  Run("probe.inf", true);
  std::string installed = RegistryString(HKEY_CURRENT_USER, "Software\\ZorInfProbe", "Installed");
  DeleteKeyTree(HKEY_CURRENT_USER, "Software\\ZorInfProbe");
  EXPECT_EQ(installed, "yes");
}

// ---- Delete -----------------------------------------------------------------

// A running program's file cannot be deleted but can be renamed: it moves
// to NAME.0.tmp (NAME.1.tmp when that is taken) and is deleted at restart.
TEST_F(WindowsActions, FilesInUseAreRenamedAndDeletedAtRestart) {
  // The test edits the system-wide PendingFileRenameOperations list, so the value before the test
  // is saved here and put back afterwards.
  const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
  HKEY key;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  std::vector<char> pendingBefore(65536);
  DWORD type = 0, size = static_cast<DWORD>(pendingBefore.size());
  bool hadPending = ::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                                       reinterpret_cast<BYTE*>(pendingBefore.data()), &size) == ERROR_SUCCESS;

  // The probe is copied as busy.tmp and then started, which keeps that image file in use.
  CopyProbe(dir / "busy.tmp");
  std::ofstream(dir / "busy.tmp.0.tmp") << "taken";
  std::ofstream(dir / "free.tmp") << "x";
  fs::path stop = dir / "stop";
  ::SetEnvironmentVariableA("ZOR_PROBE_STOP", stop.string().c_str());
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  std::string image = (dir / "busy.tmp").string();
  ASSERT_TRUE(::CreateProcessA(image.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
  ::WaitForInputIdle(process.hProcess, 5000);

  DeleteMatching("busy.tmp");
  DeleteMatching("free.tmp");

  std::ofstream(stop) << "";
  ::WaitForSingleObject(process.hProcess, 10000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  std::vector<char> pending(65536);
  size = static_cast<DWORD>(pending.size());
  bool hasPending = ::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                                       reinterpret_cast<BYTE*>(pending.data()), &size) == ERROR_SUCCESS;
  // The vector is cut to the bytes the query returned, or emptied when the value does not exist.
  pending.resize(hasPending ? size : 0);
  // Put the system's list back as it was.
  if (hadPending)
    ::RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(pendingBefore.data()), static_cast<DWORD>(size));
  else
    ::RegDeleteValueA(key, "PendingFileRenameOperations");
  ::RegCloseKey(key);

  EXPECT_FALSE(fs::exists(dir / "busy.tmp"));
  EXPECT_TRUE(fs::exists(dir / "busy.tmp.1.tmp"));
  // The file that already held the .0.tmp name keeps its own contents.
  EXPECT_EQ(ReadText(dir / "busy.tmp.0.tmp"), "taken");
  EXPECT_FALSE(fs::exists(dir / "free.tmp"));
  // The list holds NT names ("\??\C:\...") of UTF-16 or narrow text: look for
  // the file name in both forms.
  std::string bytes(pending.begin(), pending.end());
  std::string narrow = "busy.tmp.1.tmp";
  std::string wide;
  // Appending a zero byte after each character builds the UTF-16 little-endian form of an ASCII
  // name, such as "b\\0u\\0s\\0y\\0...".
  for (char c : narrow) wide += std::string(1, c) + '\0';
  EXPECT_TRUE(bytes.find(narrow) != std::string::npos || bytes.find(wide) != std::string::npos)
      << "not marked for deletion at restart";
}

// The scratch drive is a drive letter mapped to an empty folder by the test
// script (ZOR_SCRATCH_DRIVE, for example "Q:").
TEST_F(WindowsActions, WildcardDeleteStopsAtTheFirstFolderOfADriveRoot) {
  char drive[8];
  // GetEnvironmentVariableA returns 0 when the variable is not set, and the test is then skipped.
  if (::GetEnvironmentVariableA("ZOR_SCRATCH_DRIVE", drive, sizeof(drive)) == 0)
    GTEST_SKIP() << "needs a scratch drive (ZOR_SCRATCH_DRIVE)";
  fs::path root = std::string(drive) + "\\";
  std::error_code ec;
  // The drive root is emptied so that only the three entries created below take part.
  for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
  std::ofstream(root / "a.txt") << "a";
  fs::create_directories(root / "folder" / "inner");
  std::ofstream(root / "folder" / "inner" / "b.txt") << "b";
  std::ofstream(root / "z.txt") << "z";
  // The system's own listing tells which files come before the folder.
  std::vector<std::string> before, after;
  WIN32_FIND_DATAA found;
  // The listing order decides the expectation: names before "folder" must go, and names after it
  // must stay.
  HANDLE search = ::FindFirstFileA((root / "*").string().c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  bool folderSeen = false;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (name == "folder") folderSeen = true;
    else (folderSeen ? after : before).push_back(name);
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  // The mask "*" is relative, so the drive root must be the current folder.
  fs::current_path(root);
  DeleteMatching("*");
  EXPECT_TRUE(fs::exists(root / "folder" / "inner" / "b.txt"));
  for (const std::string& name : before) EXPECT_FALSE(fs::exists(root / name)) << name;
  for (const std::string& name : after) EXPECT_TRUE(fs::exists(root / name)) << name;
  // A single name is no wildcard: the folder goes.
  DeleteMatching("folder");
  EXPECT_FALSE(fs::exists(root / "folder"));
  // The current folder is moved back to the scratch folder before the drive is emptied again.
  fs::current_path(dir);
  for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
}

// ---- Shortcuts --------------------------------------------------------------

// The user's folders point into the scratch folder while a test runs, so no
// link lands on a real desktop.
class WindowsShortcuts : public WindowsActions {
 protected:
  void SetUp() override {
    WindowsActions::SetUp();
    // Each of the four user shell folder values is saved and then pointed at a folder under
    // dir/user.
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kFolders, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                                &folders, nullptr),
              ERROR_SUCCESS);
    for (const char* name : kNames) {
      Saved saved;
      saved.size = sizeof(saved.data);
      // A missing value is recorded as not present, so TearDown deletes it rather than writing an
      // empty value.
      saved.present = ::RegQueryValueExA(folders, name, nullptr, &saved.type, saved.data, &saved.size) == ERROR_SUCCESS;
      savedValues.push_back(saved);
      std::string path = (dir / "user" / name).string();
      fs::create_directories(path);
      ::RegSetValueExA(folders, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>(path.size() + 1));
    }
  }
  void TearDown() override {
    // savedValues was filled in the same order as kNames, so index i restores the value named
    // kNames[i].
    for (size_t i = 0; i < savedValues.size(); ++i) {
      if (savedValues[i].present)
        ::RegSetValueExA(folders, kNames[i], 0, savedValues[i].type, savedValues[i].data, savedValues[i].size);
      else
        ::RegDeleteValueA(folders, kNames[i]);
    }
    ::RegCloseKey(folders);
    WindowsActions::TearDown();
  }
  static constexpr const char* kFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  // The order here also fixes the order of savedValues.
  static constexpr const char* kNames[] = {"Desktop", "Programs", "Start Menu", "Startup"};
  struct Saved {
    bool present;
    DWORD type;
    // Each saved value may hold at most 1024 bytes.
    BYTE data[1024];
    DWORD size;
  };
  std::vector<Saved> savedValues;
  HKEY folders = nullptr;
};
// Out-of-class definition of kNames, needed when the array is odr-used before C++17 inline
// variables.
constexpr const char* WindowsShortcuts::kNames[];

TEST_F(WindowsShortcuts, DesktopLinkWithDescriptionAndWorkingFolder) {
  // The field order, as these tests use it, is: location letter, target, subfolder, description,
  // link name, icon file.
  const char* fields[kShortcutFields] = {"D", "C:\\Program Files\\Tool\\tool.exe", "", "Tool", "My Tool", ""};
  MakeShortcut(fields);
  fs::path link = dir / "user" / "Desktop" / "My Tool.lnk";
  ASSERT_TRUE(fs::exists(link));
  ShellLinkFields read = ReadShellLinkFile(link.string());
  ASSERT_TRUE(read.Loaded);
  EXPECT_EQ(read.Target, "C:\\Program Files\\Tool\\tool.exe");
  EXPECT_EQ(read.Description, "Tool");
  // The working folder is the target's own folder.
  EXPECT_EQ(read.WorkingFolder, "C:\\Program Files\\Tool");
  EXPECT_EQ(read.Arguments, "");
}

TEST_F(WindowsShortcuts, ProgramsLinkInASubfolderSplitsTargetAndArguments) {
  std::ofstream(dir / "tool.exe") << "MZ";
  // tool.exe exists in the current folder, so the field splits into target and "-x"; the empty
  // link name makes the file name the whole field text.
  const char* fields[kShortcutFields] = {"P", "tool.exe -x", "Tools", "", "", ""};
  MakeShortcut(fields);
  fs::path link = dir / "user" / "Programs" / "Tools" / "tool.exe -x.lnk";
  ASSERT_TRUE(fs::exists(link));
  ShellLinkFields read = ReadShellLinkFile(link.string());
  ASSERT_TRUE(read.Loaded);
  // The target is stored as the full path of the file in the current folder.
  EXPECT_EQ(CompareNoCase(read.Target.c_str(), (dir / "tool.exe").string().c_str()), 0) << read.Target;
  EXPECT_EQ(read.Arguments, "-x");
  EXPECT_EQ(CompareNoCase(read.WorkingFolder.c_str(), dir.string().c_str()), 0) << read.WorkingFolder;
}

TEST_F(WindowsShortcuts, LocationsAndIcon) {
  struct Case {
    const char* location;
    const char* folder;
  };
  // Lowercase "s" still gives the Start Menu; an empty or unknown letter falls back to the
  // Desktop.
  const Case cases[] = {{"s", "Start Menu"}, {"T", "Startup"}, {"", "Desktop"}, {"x", "Desktop"}};
  for (const Case& c : cases) {
    std::string name = std::string("at ") + c.location;
    const char* fields[kShortcutFields] = {c.location, "C:\\tool.exe", "", "", name.c_str(), "C:\\icons.dll"};
    MakeShortcut(fields);
    fs::path link = dir / "user" / c.folder / (name + ".lnk");
    ASSERT_TRUE(fs::exists(link)) << link.string();
    ShellLinkFields read = ReadShellLinkFile(link.string());
    // For C:\\tool.exe the working folder is "C:\\", not "C:".
    EXPECT_EQ(read.WorkingFolder, "C:\\") << "a drive root keeps its backslash";
    EXPECT_EQ(read.IconFile, "C:\\icons.dll");
    EXPECT_EQ(read.IconIndex, 0);
  }
}

// ---- The remembered destination ---------------------------------------------

class SavedDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    MemFill(&Settings, 0, sizeof(Settings));
    // Each test starts with no saved key at all.
    DeleteKeyTree(HKEY_CURRENT_USER, kSavedKey);
  }
  void TearDown() override {
    DeleteKeyTree(HKEY_CURRENT_USER, kSavedKey);
    MemFill(&Settings, 0, sizeof(Settings));
  }
};

TEST_F(SavedDestination, SavedUnderTheScriptPathAndOfferedAgain) {
  Settings.SavePath = true;
  StrCopy(Settings.ScriptPath, "C:\\Tools");
  SaveDestination("D:\\Chosen Tools");
  // The value name comes from the script path: "C:\\Tools" turns into "C%%Tools".
  EXPECT_EQ(RegistryString(HKEY_CURRENT_USER, kSavedKey, "C%%Tools"), "D:\\Chosen Tools");
  char path[kPathSize] = "C:\\Tools";
  LoadSavedDestination(path);
  EXPECT_STREQ(path, "D:\\Chosen Tools");
  char other[kPathSize] = "C:\\Other";
  // A different script path maps to a different value name, which does not exist, so the path is
  // left unchanged.
  LoadSavedDestination(other);
  EXPECT_STREQ(other, "C:\\Other");
}

TEST_F(SavedDestination, NothingWithoutSavePathOrScriptPath) {
  StrCopy(Settings.ScriptPath, "C:\\Tools");
  // The first save lacks SavePath and the second lacks ScriptPath; neither creates the key at all.
  SaveDestination("D:\\x");
  Settings.SavePath = true;
  Settings.ScriptPath[0] = 0;
  SaveDestination("D:\\y");
  EXPECT_EQ(RegistryString(HKEY_CURRENT_USER, kSavedKey, "C%%Tools"), "<no key>");
}

// Values written by others: without a terminator, of another type, empty.
TEST_F(SavedDestination, ForeignValuesAreReadSafely) {
  Settings.SavePath = true;
  HKEY key;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kSavedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The system adds a terminator that the byte after the data holds; a
  // value without one is written from data that goes on after its end.
  std::string full = std::string(kPathSize, 'F') + "X";   // fills a whole path, no terminator
  ::RegSetValueExA(key, "A%%full", 0, REG_SZ, reinterpret_cast<const BYTE*>(full.data()),
                   static_cast<DWORD>(kPathSize));
  // kPathSize - 1 characters plus the terminator fill the buffer exactly.
  std::string almost(kPathSize - 1, 'G');   // the longest path, with its terminator
  ::RegSetValueExA(key, "A%%almost", 0, REG_SZ, reinterpret_cast<const BYTE*>(almost.c_str()),
                   static_cast<DWORD>(almost.size() + 1));
  ::RegSetValueExA(key, "A%%short", 0, REG_SZ, reinterpret_cast<const BYTE*>("D:\\abXY"), 5);
  ::RegSetValueExA(key, "A%%binary", 0, REG_BINARY, reinterpret_cast<const BYTE*>("D:\\bin"), 6);
  ::RegSetValueExA(key, "A%%empty", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  ::RegCloseKey(key);
  struct Case {
    const char* path;
    std::string expected;
  };
  // Each path turns into its value name as in RegistryValueName; "A:\\full" turns into "A%%full".
  const Case cases[] = {
      {"A:\\full", "A:\\full"},          // too long for a path: not used
      {"A:\\almost", almost},
      {"A:\\short", "D:\\ab"},            // no terminator: cut at the value's end
      {"A:\\binary", "A:\\binary"},
      {"A:\\empty", "A:\\empty"},
  };
  // Each case starts from its own path, and a value that is not used leaves the path as it was.
  for (const Case& c : cases) {
    char path[kPathSize];
    StrCopy(path, c.path);
    LoadSavedDestination(path);
    EXPECT_EQ(std::string(path), c.expected) << c.path;
  }
}

}  // namespace
#endif
