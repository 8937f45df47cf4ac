// Binds the delay-imported Node-API to whatever executable hosts the
// process, for the test-only modules. Include it in exactly one source file
// of a module.
#pragma once
#include <windows.h>
#include <delayimp.h>
#include <string.h>

static FARPROC WINAPI NodeExeHook(unsigned notify, PDelayLoadInfo info) {
  if (notify == dliNotePreLoadLibrary && _stricmp(info->szDll, "node.exe") == 0) {
    return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
  }
  return nullptr;
}
PfnDliHook __pfnDliNotifyHook2 = NodeExeHook;
