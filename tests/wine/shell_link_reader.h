// Reads a shell link file back through IShellLinkA, for the tests of the
// links that the module makes.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

struct ShellLinkFields {
  bool Loaded = false;
  std::string Target, Arguments, Description, WorkingFolder, IconFile;
  int IconIndex = 0;
};

inline ShellLinkFields ReadShellLinkFile(const std::string& file) {
  ShellLinkFields fields;
  ::CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                         reinterpret_cast<void**>(&link)) == S_OK) {
    IPersistFile* persist = nullptr;
    if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)) == S_OK) {
      wchar_t wide[MAX_PATH];
      ::MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
      if (persist->Load(wide, STGM_READ) == S_OK) {
        char text[MAX_PATH * 2];
        fields.Loaded = true;
        if (link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH) == S_OK) fields.Target = text;
        if (link->GetArguments(text, MAX_PATH) == S_OK) fields.Arguments = text;
        if (link->GetDescription(text, MAX_PATH) == S_OK) fields.Description = text;
        if (link->GetWorkingDirectory(text, MAX_PATH) == S_OK) fields.WorkingFolder = text;
        if (link->GetIconLocation(text, MAX_PATH, &fields.IconIndex) == S_OK) fields.IconFile = text;
      }
      persist->Release();
    }
    link->Release();
  }
  ::CoUninitialize();
  return fields;
}
