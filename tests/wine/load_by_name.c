/* The DLL planting test's control program.
 *   load_by_name.exe [--system-only] NAME.dll...
 * Loads each NAME by its bare name, as a careless program would, so the test
 * can show that a DLL planted next to a program is found and marked; with
 * --system-only it first restricts the search to the system folder, as the
 * module does at start, and must then load no planted DLL.
 * It imports the same DLLs as the module (user32, gdi32, shell32 besides the
 * C runtime and kernel32): what Wine loads while resolving those imports,
 * before a program's first instruction, is the baseline that the module is
 * measured against. It sets sfxcmd first, as the module does at start, so
 * the planted DLL counts its own loads as the program's.
 * Exit code 0; 2 when --system-only is given and the restriction does not
 * exist. */
#include <windows.h>
#include <shlobj.h>

int main(int argc, char** argv) {
  int first = 1;
  /* Never true: keeps one function of each DLL that the module imports. */
  if (argc < 0) {
    IMalloc* allocator;
    MessageBeep(0);
    GetStockObject(0);
    SHGetMalloc(&allocator);
  }
  SetEnvironmentVariableA("sfxcmd", GetCommandLineA());
  if (argc > 1 && lstrcmpA(argv[1], "--system-only") == 0) {
    typedef BOOL(WINAPI * SetDirsFn)(DWORD);
    SetDirsFn setDirs =
        (SetDirsFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (setDirs == NULL || !setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32)) return 2;
    first = 2;
  }
  for (int i = first; i < argc; i++) LoadLibraryA(argv[i]);
  return 0;
}
