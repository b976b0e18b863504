// Programs that the script starts before the extraction (Presetup) and
// after it (Setup), through the shell.
#pragma once
#include "platform/sys_shell.h"
#include "platform/types.h"

// What one command starts, worked out before anything runs.
struct ProgramStart {
  char Program[kPathSize];      // the file handed to the shell
  const char* Parameters;       // into the command or SetupParams; never nullptr
  const char* CutCommand;       // the command up to the end of the program text
  bool Resolved;                // Program is the full path of a file found on disk
  bool Install;                 // an information file: the verb "Install"
  bool IsExe;
};

// Splits command (changed in place) into program and parameters and decides
// what runs; false when nothing may run: a command too long, a Presetup
// program that is missing, or a bare program name found neither in the
// current folder nor in the system's own folders.
bool PrepareProgramStart(char* command, bool presetup, ProgramStart* start);

// How long to give a document's or script's handler to start after the
// shell has handed it over (milliseconds; programs get none).
uint32_t HandlerStartPause(const ProgramStart& start, bool presetup, bool tempMode);

// Runs a Setup (presetup false) or Presetup command. In temporary mode and
// for a Presetup it hides mainWindow (when visible) and waits for the
// program to end.
void RunProgram(char* command, bool presetup, void* mainWindow);

// Returns once the process has ended, throwing away this thread's window
// messages meanwhile so that the hidden dialog does not act on them.
void WaitForProcess(sys::ProcessHandle process);
