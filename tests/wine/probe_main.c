/* A program for the tests of programs that the module starts.
 *   probe.exe [ARGS...]
 * Appends one record to a log: its arguments one per line, its current
 * folder, the variables sfxcmd and sfxname, and, when ZOR_PROBE_WATCH names
 * a window title, whether such a window is visible. Then it stays until told
 * to end: until the file named by ZOR_PROBE_STOP exists (at most 60 s), or
 * for ZOR_PROBE_STAY milliseconds; otherwise it ends at once. The record's
 * last line, "end", is written as it ends.
 * The log is ZOR_PROBE_LOG, or probe.log next to the program. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

static void Variable(FILE* log, const char* name) {
  char value[4096];
  DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
  if (n == 0 || n >= sizeof(value)) fprintf(log, "%s-\n", name);
  else fprintf(log, "%s=%s\n", name, value);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  char logName[MAX_PATH];
  char text[MAX_PATH];
  MSG msg;
  FILE* log;
  int i;
  (void)instance, (void)previous, (void)line, (void)show;
  /* Counts as waiting for input: whoever waits for that goes on at once. */
  PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE);
  if (GetEnvironmentVariableA("ZOR_PROBE_LOG", logName, sizeof(logName)) == 0) {
    char* slash;
    GetModuleFileNameA(NULL, logName, sizeof(logName) - 16);
    slash = strrchr(logName, '\\');
    strcpy(slash != NULL ? slash + 1 : logName, "probe.log");
  }
  log = fopen(logName, "a");
  if (log == NULL) return 2;
  fprintf(log, "start\n");
  for (i = 1; i < __argc; ++i) fprintf(log, "arg=%s\n", __argv[i]);
  GetCurrentDirectoryA(sizeof(text), text);
  fprintf(log, "cwd=%s\n", text);
  Variable(log, "sfxcmd");
  Variable(log, "sfxname");
  if (GetEnvironmentVariableA("ZOR_PROBE_WATCH", text, sizeof(text)) > 0) {
    HWND window = FindWindowA(NULL, text);
    fprintf(log, "watch_visible=%d\n", window != NULL && IsWindowVisible(window) ? 1 : 0);
  }
  fflush(log);
  if (GetEnvironmentVariableA("ZOR_PROBE_STOP", text, sizeof(text)) > 0) {
    for (i = 0; i < 1200 && GetFileAttributesA(text) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  } else if (GetEnvironmentVariableA("ZOR_PROBE_STAY", text, sizeof(text)) > 0) {
    Sleep((DWORD)atoi(text));
  }
  fprintf(log, "end\n");
  fclose(log);
  return 0;
}
