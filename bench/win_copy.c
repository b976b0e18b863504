/* The floor under the module's time under Wine: a plain Windows program
 * that copies a folder tree file by file, the way the module writes its
 * output (create the folder, create the file, write it in 64 KiB blocks,
 * set its time, close it), and does nothing else. What the module takes
 * beyond this is the module's own cost; what this takes beyond cp is the
 * platform's.
 *
 *   win_copy SOURCE DEST
 *
 * Exit code 0 when every file was copied, 1 otherwise. Built only in the
 * Windows trees; timed by module_vs_zorx.sh. */
#include <windows.h>
#include <wchar.h>

#define PATH_CHARS 4096

static BYTE g_Block[65536];
static unsigned long g_Failures;

static int JoinPath(wchar_t* out, const wchar_t* folder, const wchar_t* name) {
  size_t folderLength = wcslen(folder);
  size_t nameLength = wcslen(name);
  if (folderLength + 1 + nameLength + 1 > PATH_CHARS) return 0;
  memcpy(out, folder, folderLength * sizeof(wchar_t));
  out[folderLength] = L'\\';
  memcpy(out + folderLength + 1, name, (nameLength + 1) * sizeof(wchar_t));
  return 1;
}

static void CopyOneFile(const wchar_t* from, const wchar_t* to, const FILETIME* written) {
  HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (in == INVALID_HANDLE_VALUE) {
    g_Failures++;
    return;
  }
  HANDLE out = CreateFileW(to, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (out == INVALID_HANDLE_VALUE) {
    g_Failures++;
    CloseHandle(in);
    return;
  }
  DWORD got = 0;
  while (ReadFile(in, g_Block, sizeof(g_Block), &got, NULL) && got != 0) {
    DWORD put = 0;
    if (!WriteFile(out, g_Block, got, &put, NULL) || put != got) {
      g_Failures++;
      break;
    }
  }
  SetFileTime(out, NULL, NULL, written);
  CloseHandle(out);
  CloseHandle(in);
}

static void CopyTree(const wchar_t* from, const wchar_t* to) {
  wchar_t pattern[PATH_CHARS];
  WIN32_FIND_DATAW found;
  if (!CreateDirectoryW(to, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
    g_Failures++;
    return;
  }
  if (!JoinPath(pattern, from, L"*")) {
    g_Failures++;
    return;
  }
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    wchar_t source[PATH_CHARS];
    wchar_t dest[PATH_CHARS];
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    if (!JoinPath(source, from, found.cFileName) || !JoinPath(dest, to, found.cFileName)) {
      g_Failures++;
      continue;
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) CopyTree(source, dest);
    else CopyOneFile(source, dest, &found.ftLastWriteTime);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  CopyTree(argv[1], argv[2]);
  return g_Failures == 0 ? 0 : 1;
}
