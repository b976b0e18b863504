// The script's actions that do not need a shell to start programs: what a
// Setup or Presetup command starts, Delete, the shortcut's target and file
// name, the registry value name and the removal of the temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/sys_dir.h"
#include "shell/delete_matching.h"
#include "shell/run_program.h"
#include "shell/saved_destination.h"
#include "shell/script_passes.h"
#include "shell/sfx_settings.h"
#include "shell/shortcuts.h"
#include "shell/temp_folder.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& data = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// A scratch folder that is the current folder while a test runs; the
// settings start empty.
class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemFill(&Settings, 0, sizeof(Settings));
    NoteTempFolderChosen("");
    previous = fs::current_path();
    static int counter = 0;
    dir = fs::path(::testing::TempDir()) /
          ("zor_actions_" + std::to_string(counter++) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(previous);
    std::error_code ec;
    fs::remove_all(dir, ec);
    MemFill(&Settings, 0, sizeof(Settings));
    NoteTempFolderChosen("");
  }
  std::string Full(const std::string& leaf) const { return (dir / leaf).string(); }

  fs::path previous;
  fs::path dir;
};

// ---- What a command starts --------------------------------------------------

struct ProgramCase {
  const char* what;
  const char* command;
  bool presetup;
  const char* setupParams;
  bool runs;
  const char* program;      // a leaf in the scratch folder when resolved, else the text itself
  bool resolved;
  const char* parameters;
  bool install;
  bool isExe;
};

TEST_F(ActionsTest, CommandsSplitIntoProgramAndParameters) {
  WriteFile(dir / "setup.exe");
  WriteFile(dir / "my tool.exe");
  WriteFile(dir / "driver.inf");
  WriteFile(dir / "upper.INF");
  WriteFile(dir / "readme.txt");
  WriteFile(dir / "pre.exe");
  const ProgramCase cases[] = {
      {"program and switch", "setup.exe /S", false, "", true, "setup.exe", true, "/S", false, true},
      // The closing quote becomes the end of the program; the space after it
      // stays with the parameters.
      {"quoted program with spaces", "\"my tool.exe\" /S /D=x", false, "", true, "my tool.exe", true, " /S /D=x",
       false, true},
      {"quoted program alone", "\"my tool.exe\"", false, "", true, "my tool.exe", true, "", false, true},
      {"-sp replaces the parameters", "setup.exe /S", false, "/quiet", true, "setup.exe", true, "/quiet", false,
       true},
      {"-sp for a program without any", "setup.exe", false, "/q", true, "setup.exe", true, "/q", false, true},
      // A '/' right after the program starts the parameters but leaves the
      // program text whole.
      {"switch glued to the program", "setup.exe/S", false, "", true, "setup.exe/S", false, "/S", false, false},
      {"information file", "driver.inf", false, "", true, "driver.inf", true, "", true, false},
      {"information file, any case", "upper.INF", false, "", true, "upper.INF", true, "", true, false},
      {"document", "readme.txt", false, "", true, "readme.txt", true, "", false, false},
      {"bare name found with .exe", "setup", false, "", true, "setup.exe", true, "", false, true},
      {"Presetup found with .exe", "pre /x", true, "", true, "pre.exe", true, "/x", false, true},
      {"Presetup missing", "absent.exe /x", true, "", false, "", false, "", false, false},
      {"Presetup missing, also with .exe", "absent", true, "", false, "", false, "", false, false},
      // Nothing with that name here or among the system's programs: the
      // shell would look beside the module, so it is not asked.
      {"bare name found nowhere", "zor-no-such-program.exe /S", false, "", false, "", false, "", false, false},
      // A name with a folder goes to the shell as it is.
      {"missing program in a subfolder", "sub\\setup.exe -x", false, "", true, "sub\\setup.exe", false, "-x",
       false, true},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.what);
    StrCopy(Settings.SetupParams, c.setupParams);
    char command[kPathSize];
    StrCopy(command, c.command);
    ProgramStart start;
    ASSERT_EQ(PrepareProgramStart(command, c.presetup, &start), c.runs);
    if (!c.runs) continue;
    if (c.resolved) {
      // Compared ignoring case: the file was found under another spelling.
      EXPECT_EQ(CompareNoCase(start.Program, Full(c.program).c_str()), 0) << start.Program;
    } else {
      EXPECT_STREQ(start.Program, c.program);
    }
    EXPECT_EQ(start.Resolved, c.resolved);
    EXPECT_STREQ(start.Parameters, c.parameters);
    EXPECT_EQ(start.Install, c.install);
    EXPECT_EQ(start.IsExe, c.isExe);
  }
}

TEST_F(ActionsTest, OverlongCommandsAreNotRun) {
  WriteFile(dir / "setup.exe");
  std::string command = "setup.exe ";
  std::string fits = command + std::string(1013 - command.size(), 'a');
  std::string over = fits + "a";
  char buffer[kPathSize];
  ProgramStart start;
  StrCopy(buffer, fits.c_str());
  EXPECT_TRUE(PrepareProgramStart(buffer, false, &start));
  StrCopy(buffer, over.c_str());
  EXPECT_FALSE(PrepareProgramStart(buffer, false, &start));
}

TEST_F(ActionsTest, DocumentsGetTimeForTheirHandler) {
  struct Case {
    bool isExe, presetup, tempMode;
    uint32_t pause;
  };
  const Case cases[] = {
      {true, false, false, 0},   {true, true, false, 0},       {true, false, true, 0},
      {false, true, false, 200}, {false, false, false, 1000},  {false, false, true, 7000},
  };
  for (const Case& c : cases) {
    ProgramStart start;
    start.IsExe = c.isExe;
    EXPECT_EQ(HandlerStartPause(start, c.presetup, c.tempMode), c.pause)
        << c.isExe << c.presetup << c.tempMode;
  }
}

// ---- Delete -----------------------------------------------------------------

TEST_F(ActionsTest, DeleteRemovesWhatMatchesOnly) {
  WriteFile(dir / "a.tmp");
  WriteFile(dir / "b.TMP");
  WriteFile(dir / "keep.txt");
  WriteFile(dir / "old.tmp" / "inner.txt");   // a folder that matches goes with its contents
  WriteFile(dir / "sub" / "c.tmp");           // below the mask's folder: stays
  WriteFile(dir / "locked.tmp");
  fs::permissions(dir / "locked.tmp", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  DeleteMatching("*.tmp");
  EXPECT_FALSE(fs::exists(dir / "a.tmp"));
  EXPECT_FALSE(fs::exists(dir / "b.TMP"));
  EXPECT_FALSE(fs::exists(dir / "old.tmp"));
  EXPECT_FALSE(fs::exists(dir / "locked.tmp")) << "a read-only file is deleted after its attributes are cleared";
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  EXPECT_TRUE(fs::exists(dir / "sub" / "c.tmp"));
}

TEST_F(ActionsTest, DeleteWorksInASubfolderAndOnSingleNames) {
  WriteFile(dir / "sub" / "c.tmp");
  WriteFile(dir / "sub" / "d.txt");
  WriteFile(dir / "one.txt");
  WriteFile(dir / "two.txt");
  DeleteMatching("sub\\*.tmp");
  DeleteMatching("one.txt");
  DeleteMatching("nothing-here.txt");
  EXPECT_FALSE(fs::exists(dir / "sub" / "c.tmp"));
  EXPECT_TRUE(fs::exists(dir / "sub" / "d.txt"));
  EXPECT_FALSE(fs::exists(dir / "one.txt"));
  EXPECT_TRUE(fs::exists(dir / "two.txt"));
}

TEST(DriveRoot, RootsAreRecognised) {
  struct Case {
    const char* folder;
    bool root;
  };
  const Case cases[] = {
      {"C:\\", true},          {"C:", true},
      {"\\x", true},           // shorter than 4 characters
      {"C:\\x", false},        {"C:\\Program Files", false},
      {"\\\\srv\\share", true}, {"\\\\srv\\share\\", true},
      {"\\\\srv\\share\\sub", false}, {"\\\\server", true},
      {"/tmp/scratch", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDriveOrShareRoot(c.folder), c.root) << c.folder;
}

// ---- Shortcuts --------------------------------------------------------------

TEST_F(ActionsTest, ShortcutTargetAndArgumentsSplit) {
  WriteFile(dir / "tool.exe");
  WriteFile(dir / "my tool.exe");
  WriteFile(dir / "my tool.exe --a");
  struct Case {
    const char* field;
    const char* target;
    const char* arguments;
  };
  const Case cases[] = {
      {"tool.exe -x", "tool.exe", "-x"},
      {"tool.exe    -x  y", "tool.exe", "-x  y"},        // leading spaces skipped
      {"tool.exe/x", "tool.exe", "/x"},                  // a '/' stays with the arguments
      {"my tool.exe --a b", "my tool.exe --a", "b"},     // the last split before a file wins
      {"my tool.exe -q", "my tool.exe", "-q"},
      {"tool.exe", "tool.exe", ""},                      // an existing file is taken whole
      {"missing.exe -x", "missing.exe -x", ""},          // nothing exists: no split
      {"\"C:\\a b\\t.exe\" -x", "C:\\a b\\t.exe", " -x"},
      {"\"unclosed -x", "unclosed -x", ""},
      {"\"", "", ""},
  };
  for (const Case& c : cases) {
    char target[kPathSize];
    char arguments[kPathSize];
    SplitShortcutTarget(c.field, target, arguments);
    EXPECT_STREQ(target, c.target) << c.field;
    EXPECT_STREQ(arguments, c.arguments) << c.field;
  }
}

TEST(ShortcutFile, NameAndExtension) {
  struct Case {
    const char* name;
    const char* fallback;
    const char* file;
  };
  const Case cases[] = {
      {"My Tool", "C:\\Program Files\\Tool\\tool.exe", "L\\My Tool.lnk"},
      {"", "C:\\Program Files\\Tool\\tool.exe", "L\\tool.exe.lnk"},
      {"", "tool.exe -x", "L\\tool.exe -x.lnk"},
      {"Ready.LNK", "x", "L\\Ready.LNK"},
      {"sub\\Named", "x", "L\\Named.lnk"},   // only the file-name part of the name
  };
  for (const Case& c : cases) {
    char file[kPathSize];
    ASSERT_TRUE(ShortcutFileName("L\\", c.name, c.fallback, file));
    EXPECT_STREQ(file, c.file);
  }
  char file[kPathSize];
  std::string folder(kPathSize - 8, 'f');
  EXPECT_FALSE(ShortcutFileName(folder.c_str(), "name", "", file));
}

// ---- The remembered destination ---------------------------------------------

TEST(RegistryValue, SeparatorsBecomePercentSigns) {
  char name[kPathSize];
  RegistryValueName("C:\\Tools", name);
  EXPECT_STREQ(name, "C%%Tools");
  RegistryValueName("\\\\srv/share:x\\y", name);
  EXPECT_STREQ(name, "%%srv%share%x%y");
}

TEST_F(ActionsTest, NothingIsRememberedWithoutSavePath) {
  char path[kPathSize];
  StrCopy(path, "C:\\Tools");
  LoadSavedDestination(path);
  EXPECT_STREQ(path, "C:\\Tools");
}

// ---- The temporary folder ---------------------------------------------------

// The folder that a run chose must be the current folder at the end; any
// other folder, however it is named, stays.
TEST_F(ActionsTest, OnlyTheChosenTemporaryFolderIsRemoved) {
  struct Case {
    const char* what;
    bool tempMode, declined, noteChosen, chosenExistsAlready, enterChosen;
    bool removed;
  };
  const Case cases[] = {
      {"chosen, created and current", true, false, true, false, true, true},
      {"Cancel before Install: still in the user's folder", true, false, true, false, false, false},
      {"never chosen", true, false, false, false, true, false},
      {"chosen name existed already", true, false, true, true, true, false},
      {"declined", true, true, true, false, true, false},
      {"not in temporary mode", false, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path temp = dir / "tmp";
    fs::path chosen = temp / "ZorSFX0";
    fs::path user = dir / "ZorSFX-tools";   // the user's own folder, named alike
    fs::remove_all(temp);
    fs::remove_all(user);
    WriteFile(user / "mine.txt");
    if (c.chosenExistsAlready) WriteFile(chosen / "theirs.txt");
    MemFill(&Settings, 0, sizeof(Settings));
    NoteTempFolderChosen("");
    Settings.TempMode = c.tempMode;
    Settings.TempModeDeclined = c.declined;
    if (c.noteChosen) NoteTempFolderChosen(chosen.string().c_str());
    // Install makes the folder and enters it; before Install the current
    // folder is where the user started.
    fs::create_directories(chosen);
    WriteFile(chosen / "payload.txt");
    fs::current_path(c.enterChosen ? chosen : user);
    RemoveTempFolder();
    EXPECT_EQ(!fs::exists(chosen), c.removed);
    EXPECT_TRUE(fs::exists(user / "mine.txt"));
    if (c.removed) {
      EXPECT_EQ(fs::current_path(), temp);
    }
    fs::current_path(dir);
  }
}

TEST_F(ActionsTest, TheTemporaryFolderIsRemovedOnce) {
  fs::path chosen = dir / "ZorSFX3";
  Settings.TempMode = true;
  NoteTempFolderChosen(chosen.string().c_str());
  EXPECT_STREQ(ChosenTempFolder(), chosen.string().c_str());
  fs::create_directories(chosen);
  fs::current_path(chosen);
  RemoveTempFolder();
  EXPECT_FALSE(fs::exists(chosen));
  // A later folder of the same name (made by someone else) is not the run's.
  fs::create_directories(chosen);
  fs::current_path(chosen);
  RemoveTempFolder();
  EXPECT_TRUE(fs::exists(chosen));
  fs::current_path(dir);
}

}  // namespace
