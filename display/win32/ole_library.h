// The OLE services of the browser view, taken from the system folder when
// the view first needs them. The module does not import these libraries:
// imported, they could be looked up next to the module first, where a
// download folder may hold anything.
#pragma once
#include <windows.h>
#include <ole2.h>

struct OleLibrary {
  HRESULT(WINAPI* OleInitialize)(void* reserved);
  void(WINAPI* OleUninitialize)();
  HRESULT(WINAPI* CLSIDFromString)(LPCOLESTR text, CLSID* clsid);
  HRESULT(WINAPI* CoCreateInstance)(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
  HRESULT(WINAPI* CreateStreamOnHGlobal)(HGLOBAL block, BOOL freeOnRelease, IStream** stream);
  BSTR(WINAPI* SysAllocString)(const OLECHAR* text);
  void(WINAPI* SysFreeString)(BSTR text);
};

// The functions, loaded once and kept for the life of the process (objects
// of these libraries may outlive any one view). nullptr when a library or
// one of the functions is missing: the view then shows plain text.
const OleLibrary* Ole();

// The common controls' initialisation, when their library is there.
void InitCommonControlsFromSystemFolder();
