// kestrune: master volume and mute of the default playback device, the
// volume-key step, the playback endpoint list, the default-endpoint switch
// and the volume-key listener. Module name "addon". node-addon-api is built
// in its exception mode.

#include <windows.h>
#include <delayimp.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>
#include <propidl.h>
#include <wrl/client.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <napi.h>

using Microsoft::WRL::ComPtr;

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

constexpr char kVersion[] = "1.0.6";
constexpr char kCopyright[] = "Copyright (c) 2027 The kestrune authors. MIT License.";

// ---------------------------------------------------------------------------
// version, copyright

Napi::String Version(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), kVersion, sizeof(kVersion) - 1);
}

Napi::String LegalNotice(const Napi::CallbackInfo& info) {
  return Napi::String::New(info.Env(), kCopyright, sizeof(kCopyright) - 1);
}

// ---------------------------------------------------------------------------
// COM plumbing

const CLSID kClsidMMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIidIMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIidIAudioEndpointVolume = {
    0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
const PROPERTYKEY kPkeyDeviceFriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
// DefaultEndpointSetter: an undocumented platform class outside the SDK.
const CLSID kClsidDefaultEndpointSetter = {
    0x294935CE, 0xF637, 0x4E7C, {0xA4, 0x1B, 0xAB, 0x25, 0x54, 0x60, 0xB8, 0x62}};
const IID kIidDefaultEndpointSetter = {
    0x568B9108, 0x44BF, 0x40B4, {0x90, 0x06, 0x86, 0xAF, 0xE5, 0xB5, 0xA6, 0x20}};

// One CoInitialize(Ex) of the calling thread, balanced when this ends, and
// only when it succeeded (S_OK or S_FALSE).
class ComInit {
 public:
  explicit ComInit(HRESULT hr) : hr_(hr) {}
  ComInit(const ComInit&) = delete;
  ComInit& operator=(const ComInit&) = delete;
  ~ComInit() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  bool Succeeded() const { return SUCCEEDED(hr_); }
  HRESULT Result() const { return hr_; }
  // Hands the balancing CoUninitialize to someone else.
  void Detach() { hr_ = E_FAIL; }

 private:
  HRESULT hr_;
};

struct CoTaskMemDeleter {
  void operator()(wchar_t* p) const { CoTaskMemFree(p); }
};
using CoTaskText = std::unique_ptr<wchar_t, CoTaskMemDeleter>;

class PropVariant {
 public:
  PropVariant() { PropVariantInit(&value_); }
  PropVariant(const PropVariant&) = delete;
  PropVariant& operator=(const PropVariant&) = delete;
  ~PropVariant() { PropVariantClear(&value_); }
  PROPVARIANT* get() { return &value_; }
  const wchar_t* WideText() const {
    return value_.vt == VT_LPWSTR ? value_.pwszVal : nullptr;
  }

 private:
  PROPVARIANT value_;
};

// ---------------------------------------------------------------------------
// Endpoint volume access

// A reference to the default render endpoint's IAudioEndpointVolume for one
// operation, or none. The reference is released before the COM
// initialisation of the lookup ends (members are destroyed in reverse order).
class EndpointVolume {
 public:
  EndpointVolume() : com_(CoInitialize(nullptr)) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                  kIidIMMDeviceEnumerator, &enumerator);
    if (FAILED(hr) || !enumerator) return;
    ComPtr<IMMDevice> device;
    if (enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device) != S_OK || !device) {
      return;
    }
    device->Activate(kIidIAudioEndpointVolume, CLSCTX_INPROC_SERVER, nullptr, &volume_);
    enumerator.Reset();
    device.Reset();
  }
  EndpointVolume(const EndpointVolume&) = delete;
  EndpointVolume& operator=(const EndpointVolume&) = delete;

  explicit operator bool() const { return volume_ != nullptr; }
  IAudioEndpointVolume* operator->() const { return volume_.Get(); }

 private:
  ComInit com_;
  ComPtr<IAudioEndpointVolume> volume_;
};

EndpointVolume GetEndpointVolume() { return EndpointVolume(); }

// The volume-key step in level units, written by setVolumeStep and read by
// the listener thread at each press.
std::atomic<float> gVolumeStep{1.0f / 100.0f};
static_assert(std::atomic<float>::is_always_lock_free, "gVolumeStep must be one atomic word");

bool ReadMute() {
  EndpointVolume volume = GetEndpointVolume();
  if (!volume) return false;
  BOOL muted = FALSE;
  volume->GetMute(&muted);
  return muted != FALSE;
}

float ReadLevel() {
  EndpointVolume volume = GetEndpointVolume();
  if (!volume) return 0.0f;
  float level = 0.0f;
  volume->GetMasterVolumeLevelScalar(&level);
  return level;
}

bool WriteMute(bool mute) {
  EndpointVolume volume = GetEndpointVolume();
  if (volume) volume->SetMute(mute ? TRUE : FALSE, nullptr);
  return mute;
}

// Level 0 also mutes; any other level unmutes a muted endpoint.
void WriteLevel(float level) {
  EndpointVolume volume = GetEndpointVolume();
  if (!volume) return;
  volume->SetMasterVolumeLevelScalar(level, nullptr);
  if (level == 0.0f) {
    volume->SetMute(TRUE, nullptr);
    return;
  }
  BOOL muted = FALSE;
  volume->GetMute(&muted);
  if (muted != FALSE) volume->SetMute(FALSE, nullptr);
}

void StoreVolumeStep(float step) { gVolumeStep.store(step); }

// ---------------------------------------------------------------------------
// Level and percent

float PercentToLevel(int32_t percent) { return static_cast<float>(percent) / 100.0f; }

// Rounds to nearest, halves away from zero; the same rule for getVolume,
// setVolume and the listener's reports.
int32_t LevelToPercent(float level) {
  const float product = level * 100.0f;
  const float rounded = roundf(product);
  if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return 0;
  return static_cast<int32_t>(rounded);
}

// ---------------------------------------------------------------------------
// Volume and mute functions

// Count, then type, then range; range as unsigned so negatives fail too.
int32_t CheckedPercent(const Napi::CallbackInfo& info, uint32_t bound, const char* rangeText) {
  Napi::Env env = info.Env();
  if (info.Length() < 1) throw Napi::TypeError::New(env, "Not enough arguments");
  if (!info[0].IsNumber()) throw Napi::TypeError::New(env, "Invalid arguments");
  const int32_t n = info[0].As<Napi::Number>().Int32Value();
  if (static_cast<uint32_t>(n) > bound) throw Napi::TypeError::New(env, rangeText);
  return n;
}

Napi::Value GetMute(const Napi::CallbackInfo& info) {
  return Napi::Boolean::New(info.Env(), ReadMute());
}

Napi::Value SetMute(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1) throw Napi::TypeError::New(env, "Not enough arguments");
  if (!info[0].IsBoolean()) throw Napi::TypeError::New(env, "Invalid arguments");
  const bool mute = info[0].As<Napi::Boolean>().Value();
  return Napi::Boolean::New(env, WriteMute(mute));
}

Napi::Value SetVolumeStep(const Napi::CallbackInfo& info) {
  const int32_t n = CheckedPercent(info, 10, "Argument should be: 0 - 10");
  StoreVolumeStep(PercentToLevel(n));
  return info.Env().Undefined();
}

Napi::Value GetVolume(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), LevelToPercent(ReadLevel()));
}

Napi::Value SetVolume(const Napi::CallbackInfo& info) {
  const int32_t n = CheckedPercent(info, 100, "Argument should be: 0 - 100");
  const float level = PercentToLevel(n);
  WriteLevel(level);
  return Napi::Number::New(info.Env(), LevelToPercent(level));
}

// ---------------------------------------------------------------------------
// Wide-string conversions

// Unit for unit; unpaired surrogates pass unchanged.
Napi::String WideToJsString(Napi::Env env, const wchar_t* text) {
  if (text == nullptr || text[0] == 0) return Napi::String::New(env, "", 0);
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");
  return Napi::String::New(env, reinterpret_cast<const char16_t*>(text), wcslen(text));
}

std::wstring ToWString(const wchar_t* text) {
  return text == nullptr ? std::wstring() : std::wstring(text);
}

// Reads the argument as UTF-16, unit for unit. No type test of its own: a
// missing or non-string argument throws the host's TypeError.
std::u16string ArgToWide(const Napi::CallbackInfo& info, size_t index) {
  return info[index].As<Napi::String>().Utf16Value();
}

// ---------------------------------------------------------------------------
// Device list

// The enumerator that getDevices keeps, one per JavaScript thread (each
// environment has its own), with the COM initialisation it was made in. Both
// end with the environment.
struct DeviceListState {
  ComPtr<IMMDeviceEnumerator> enumerator;
  bool comKept = false;
};

void EndDeviceListState(void* arg) {
  auto* state = static_cast<DeviceListState*>(arg);
  const bool uninit = state->comKept;
  delete state;  // releases the enumerator first
  if (uninit) CoUninitialize();
}

DeviceListState* DeviceList(Napi::Env env) {
  auto* state = env.GetInstanceData<DeviceListState>();
  if (state == nullptr) {
    state = new DeviceListState();
    // The cleanup hook owns the state; the instance data only finds it.
    if (napi_add_env_cleanup_hook(env, EndDeviceListState, state) != napi_ok) {
      delete state;
      throw Napi::Error::New(env);
    }
    if (napi_set_instance_data(env, state, nullptr, nullptr) != napi_ok) {
      throw Napi::Error::New(env);
    }
  }
  return state;
}

HRESULT EnsureDeviceEnumerator(DeviceListState* state, ComInit& com) {
  if (state->enumerator) return S_OK;
  HRESULT hr = CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, CLSCTX_ALL,
                                kIidIMMDeviceEnumerator, &state->enumerator);
  if (SUCCEEDED(hr) && state->enumerator) {
    // The enumerator lives in this thread's apartment: keep it initialised.
    if (com.Succeeded()) {
      state->comKept = true;
      com.Detach();
    } else if (com.Result() == RPC_E_CHANGED_MODE) {
      // Made in the application's MTA: hold that apartment ourselves, or it
      // ends when the application uninitialises and leaves us a dead object.
      state->comKept = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    }
  } else {
    state->enumerator.Reset();
  }
  return hr;
}

std::wstring QueryDefaultDeviceId(IMMDeviceEnumerator* enumerator) {
  ComPtr<IMMDevice> device;
  if (enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device) != S_OK || !device) {
    return std::wstring();
  }
  wchar_t* raw = nullptr;
  device->GetId(&raw);
  CoTaskText id(raw);
  return ToWString(id.get());
}

Napi::Value GetDevices(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Array result = Napi::Array::New(env);
  DeviceListState* state = DeviceList(env);

  ComInit com(CoInitialize(nullptr));
  EnsureDeviceEnumerator(state, com);
  if (!state->enumerator) return result;

  ComPtr<IMMDeviceCollection> collection;
  if (FAILED(state->enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection)) ||
      !collection) {
    return result;
  }
  UINT count = 0;
  if (FAILED(collection->GetCount(&count))) count = 0;
  const std::wstring defaultId = QueryDefaultDeviceId(state->enumerator.Get());

  uint32_t next = 0;
  for (UINT i = 0; i < count; ++i) {
    ComPtr<IMMDevice> device;
    if (FAILED(collection->Item(i, &device)) || !device) continue;
    wchar_t* rawId = nullptr;
    if (FAILED(device->GetId(&rawId)) || rawId == nullptr) {
      CoTaskMemFree(rawId);
      continue;
    }
    CoTaskText id(rawId);
    ComPtr<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, &store)) || !store) continue;
    PropVariant name;
    store->GetValue(kPkeyDeviceFriendlyName, name.get());

    Napi::Object element = Napi::Object::New(env);
    // Set as plain values: a Napi::String would be copied through UTF-8.
    element.Set("id", static_cast<Napi::Value>(WideToJsString(env, id.get())));
    element.Set("name", static_cast<Napi::Value>(WideToJsString(env, name.WideText())));
    if (ToWString(id.get()) == defaultId && !defaultId.empty()) {
      element.Set("isDefault", static_cast<Napi::Value>(Napi::Boolean::New(env, true)));
    }
    result.Set(next++, element);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Default-endpoint switch

// The thirteenth method of the setter's interface (after IUnknown's three and
// nine others): HRESULT (LPCWSTR id, ERole role).
HRESULT CallSetDefaultEndpoint(IUnknown* setter, const wchar_t* id, ERole role) {
  using Method = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, const wchar_t*, ERole);
  void** vtable = *reinterpret_cast<void***>(setter);
  return reinterpret_cast<Method>(vtable[12])(setter, id, role);
}

Napi::Value SetDefaultDevice(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const std::u16string id = ArgToWide(info, 0);
  HRESULT outcome;
  {
    ComInit com(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ComPtr<IUnknown> setter;
    outcome = CoCreateInstance(kClsidDefaultEndpointSetter, nullptr, CLSCTX_ALL,
                               kIidDefaultEndpointSetter,
                               reinterpret_cast<void**>(setter.GetAddressOf()));
    if (SUCCEEDED(outcome) && setter) {
      outcome = CallSetDefaultEndpoint(setter.Get(), reinterpret_cast<const wchar_t*>(id.c_str()),
                                       eConsole);
    } else if (SUCCEEDED(outcome)) {
      outcome = E_POINTER;
    }
  }
  return Napi::Boolean::New(env, SUCCEEDED(outcome));
}

// ---------------------------------------------------------------------------
// Volume-key listener

struct ListenerContext {
  explicit ListenerContext(Napi::Env env) : deferred(Napi::Promise::Deferred::New(env)) {}

  Napi::Promise::Deferred deferred;
  std::thread thread;
  Napi::ThreadSafeFunction tsfn;

  // What the finalizer needs to end a loop that is still running, and to
  // tell how it ended.
  bool started = false;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> queueReady{false};
  std::atomic<DWORD> threadId{0};
  const char* failure = nullptr;  // written before the release, read after the join
};

// A value the callback threw goes to the host as an uncaught exception,
// exactly as thrown: wrapping it in a Napi::Error would probe it, and a
// throwing Proxy would then leave an exception that the host refuses.
void ReportLevelToJs(Napi::Env env, Napi::Function callback, int32_t* level) {
  std::unique_ptr<int32_t> report(level);
  napi_value argument = nullptr;
  napi_value receiver = nullptr;
  napi_value result = nullptr;
  if (napi_create_double(env, static_cast<double>(*report), &argument) == napi_ok &&
      napi_get_undefined(env, &receiver) == napi_ok &&
      napi_call_function(env, receiver, callback, 1, &argument, &result) == napi_ok) {
    return;
  }
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) {
    return;  // the environment is going away: nobody is left to tell
  }
  napi_value thrown = nullptr;
  if (napi_get_and_clear_last_exception(env, &thrown) != napi_ok) return;
  if (napi_fatal_exception(env, thrown) != napi_ok) {
    // Refused only while the environment shuts down; leave nothing pending.
    napi_get_and_clear_last_exception(env, &thrown);
  }
}

void OnListenerFinalize(Napi::Env env, void*, ListenerContext* context) {
  std::unique_ptr<ListenerContext> owned(context);
  // The host may finalize while the loop still runs (its environment is being
  // torn down): end the loop first, or the join would never return.
  context->stopRequested.store(true);
  if (context->queueReady.load()) PostThreadMessageA(context->threadId.load(), WM_QUIT, 0, 0);
  if (context->thread.joinable()) context->thread.join();
  if (!context->started) return;
  try {
    if (context->failure != nullptr) {
      context->deferred.Reject(Napi::Error::New(env, context->failure).Value());
    } else {
      context->deferred.Resolve(Napi::Boolean::New(env, true));
    }
  } catch (const Napi::Error&) {
    // The environment is going away; nobody is left to see the promise.
  }
}

void QueueReport(ListenerContext* context, int32_t level) {
  auto* report = new int32_t(level);
  if (context->tsfn.BlockingCall(report, ReportLevelToJs) != napi_ok) delete report;
}

constexpr int64_t kDebounceNs = 10000000;
constexpr double kSnapThreshold = 0.01;

void HandleHotKey(ListenerContext* context, WPARAM id) {
  {
    EndpointVolume present = GetEndpointVolume();
    if (!present) {
      QueueReport(context, 0);
      return;
    }
  }
  switch (id) {
    case 1: {  // volume up
      const float level = ReadLevel();
      const float step = gVolumeStep.load();
      const float sum = level + step;
      const float next = sum > 1.0f ? 1.0f : sum;
      WriteLevel(next);
      QueueReport(context, LevelToPercent(next));
      break;
    }
    case 2: {  // volume down
      const float level = ReadLevel();
      const float step = gVolumeStep.load();
      const float diff = level - step;
      const float next = static_cast<double>(diff) < kSnapThreshold ? 0.0f : diff;
      WriteLevel(next);
      QueueReport(context, LevelToPercent(next));
      break;
    }
    case 3: {  // mute
      const bool muted = ReadMute();
      WriteMute(!muted);
      QueueReport(context, muted ? LevelToPercent(ReadLevel()) : -1);
      break;
    }
    default:
      break;
  }
}

int64_t MonotonicNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

const char* RegisterVolumeHotKeys() {
  if (!RegisterHotKey(nullptr, 1, 0, VK_VOLUME_UP)) return "RegisterHotKey VK_VOLUME_UP failed";
  if (!RegisterHotKey(nullptr, 2, 0, VK_VOLUME_DOWN)) {
    UnregisterHotKey(nullptr, 1);
    return "RegisterHotKey VK_VOLUME_DOWN failed";
  }
  if (!RegisterHotKey(nullptr, 3, 0, VK_VOLUME_MUTE)) {
    UnregisterHotKey(nullptr, 1);
    UnregisterHotKey(nullptr, 2);
    return "RegisterHotKey VK_VOLUME_DOWN failed";
  }
  return nullptr;
}

void UnregisterVolumeHotKeys() {
  for (int id = 1; id <= 3; ++id) UnregisterHotKey(nullptr, id);
}

void ThreadEntry(ListenerContext* context) {
  MSG msg;
  // Make the message queue now, so that a quit posted from now on arrives.
  PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  context->threadId.store(GetCurrentThreadId());
  context->queueReady.store(true);

  // The keys first: the apartment below takes long enough on a fresh thread
  // to let a later listener take them before this one.
  const char* failure = nullptr;
  if (!context->stopRequested.load()) failure = RegisterVolumeHotKeys();
  if (failure == nullptr && !context->stopRequested.load()) {
    int64_t lastAccepted = MonotonicNs();
    // Keeps this thread's apartment alive between presses, so each
    // operation's own CoInitialize is a cheap nested one rather than a new
    // apartment.
    ComInit threadCom(CoInitialize(nullptr));
    for (;;) {
      const BOOL code = GetMessageA(&msg, nullptr, 0, 0);
      if (code == 0) break;
      if (code == -1) {
        failure = "code == -1 failed";
        UnregisterVolumeHotKeys();
        break;
      }
      if (msg.message != WM_HOTKEY) continue;
      const int64_t now = MonotonicNs();
      if (now - lastAccepted < kDebounceNs) continue;
      lastAccepted = now;
      HandleHotKey(context, msg.wParam);
    }
  }
  context->failure = failure;
  context->tsfn.Release();
}

// A promise that no caller will see still holds a handle until settled.
// Resolved, not rejected: a rejection nobody handles would be reported.
void SettleUnreachable(ListenerContext* context) {
  try {
    context->deferred.Resolve(context->deferred.Env().Undefined());
  } catch (const Napi::Error&) {
  }
}

Napi::Value StartVolumeKeyListen(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  auto context = std::make_unique<ListenerContext>(env);
  Napi::Function callback = info[0].As<Napi::Function>();
  try {
    context->tsfn = Napi::ThreadSafeFunction::New(env, callback, "TSFN", 0, 1, context.get(),
                                                  OnListenerFinalize, static_cast<void*>(nullptr));
  } catch (const Napi::Error&) {
    SettleUnreachable(context.get());
    throw;
  }
  try {
    context->thread = std::thread(ThreadEntry, context.get());
  } catch (const std::system_error& e) {
    // The finalizer, which runs once the release is seen, frees the context.
    SettleUnreachable(context.get());
    context->tsfn.Release();
    context.release();
    throw Napi::Error::New(env, std::string("cannot start the volume-key listener thread: ") + e.what());
  }
  context->started = true;
  Napi::Value promise = context->deferred.Promise();
  context.release();  // owned by the thread-safe function's finalizer from here
  return promise;
}

// ---------------------------------------------------------------------------
// Registration

Napi::Object InitExports(Napi::Env env, Napi::Object exports) {
  exports["version"] = Napi::Function::New(env, Version);
  exports["copyright"] = Napi::Function::New(env, LegalNotice);
  exports["getMute"] = Napi::Function::New(env, GetMute);
  exports["setMute"] = Napi::Function::New(env, SetMute);
  exports["setVolumeStep"] = Napi::Function::New(env, SetVolumeStep);
  exports["getVolume"] = Napi::Function::New(env, GetVolume);
  exports["setVolume"] = Napi::Function::New(env, SetVolume);
  exports["startVolumeKeyListen"] = Napi::Function::New(env, StartVolumeKeyListen);
  exports["getDevices"] = Napi::Function::New(env, GetDevices);
  exports["setDefaultDevice"] = Napi::Function::New(env, SetDefaultDevice);
  return exports;
}

// The wrapper turns a Napi::Error raised while the exports are set into a
// JavaScript exception of the load.
napi_value ModuleRegisterFunc(napi_env env, napi_value exports) {
  return Napi::RegisterModule(env, exports, InitExports);
}

napi_module AddonModule = {
    1,                   // nm_version
    0,                   // nm_flags
    __FILE__,            // nm_filename
    ModuleRegisterFunc,  // nm_register_func
    "addon",             // nm_modname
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
void (*const _register_addon_)(void) = RegisterModuleOnLoad;
