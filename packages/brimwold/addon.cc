// brimwold: whether Caps Lock, Num Lock and Scroll Lock are toggled on.
// Module name "hello". node-addon-api is built with exceptions off: every
// failure is left as a pending JavaScript exception and the work goes on.

#include <windows.h>
#include <delayimp.h>
#include <string.h>

#include <napi.h>

namespace {

// Node-API is delay-imported from "node.exe"; resolve it against whatever
// executable hosts us, so a renamed host works and no library is loaded.
FARPROC WINAPI NodeExeHook(unsigned notify, PDelayLoadInfo info) {
  if (notify != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) {
    return nullptr;
  }
  if (_stricmp(info->szDll, "node.exe") != 0) {
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
}

}  // namespace

PfnDliHook __pfnDliNotifyHook2 = NodeExeHook;  // declared extern "C" by <delayimp.h>

namespace {

constexpr char kVersion[] = "1.0.2";
constexpr char kCopyright[] = "Copyright (c) 2027 The brimwold authors. MIT License.";

struct LockKeyStates {
  int32_t capital;
  int32_t numlock;
  int32_t scroll;
};

void ReadLockKeyStates(LockKeyStates* states) {
  // Bit 0 is the toggle; the high bit (key is down) is dropped.
  const SHORT capital = GetKeyState(VK_CAPITAL);
  const SHORT numlock = GetKeyState(VK_NUMLOCK);
  const SHORT scroll = GetKeyState(VK_SCROLL);
  states->capital = capital & 1;
  states->numlock = numlock & 1;
  states->scroll = scroll & 1;
}

Napi::String Version(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), kVersion, sizeof(kVersion) - 1);
}

Napi::String LegalNotice(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), kCopyright, sizeof(kCopyright) - 1);
}

Napi::Object GetState(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  LockKeyStates states{};
  ReadLockKeyStates(&states);

  Napi::Object result = Napi::Object::New(env);
  if (result.IsEmpty()) {
    // The failure is pending; there is nothing to set the keys on.
    return result;
  }
  result.Set("capital", Napi::Boolean::New(env, states.capital != 0));
  result.Set("numlock", Napi::Boolean::New(env, states.numlock != 0));
  result.Set("scroll", Napi::Boolean::New(env, states.scroll != 0));
  return result;
}

// Each export is attempted even after an earlier one failed; the first error
// raised stays pending for the host to throw from the load.
void SetExport(Napi::Env env, Napi::Object exports, const char* key, size_t keyLength,
               Napi::Function fn) {
  Napi::String name = Napi::String::New(env, key, keyLength);
  exports.Set(name, fn);
}

Napi::Object InitExports(Napi::Env env, Napi::Object exports) {
  SetExport(env, exports, "version", 7, Napi::Function::New(env, Version));
  SetExport(env, exports, "copyright", 9, Napi::Function::New(env, LegalNotice));
  SetExport(env, exports, "getState", 8, Napi::Function::New(env, GetState));
  return exports;
}

napi_value ModuleRegisterFunc(napi_env env, napi_value exports) {
  return InitExports(Napi::Env(env), Napi::Object(env, exports));
}

napi_module AddonModule = {
    1,                   // nm_version
    0,                   // nm_flags
    __FILE__,            // nm_filename
    ModuleRegisterFunc,  // nm_register_func
    "hello",             // nm_modname
    nullptr,             // nm_priv
    {nullptr, nullptr, nullptr, nullptr},
};

void RegisterModuleOnLoad() {
  napi_module_register(&AddonModule);
}

}  // namespace

// The runtime runs the .CRT$XCU entries while the loader maps the library.
// This entry is also the library's only export, which keeps MinGW from
// exporting everything else.
extern "C" __declspec(dllexport) __attribute__((section(".CRT$XCU"), used))
void (*const _register_hello_)(void) = RegisterModuleOnLoad;
