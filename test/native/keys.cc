// Test fixture: drives the keyboard and thread queues for the tests.
//   send([{ vk, up }...])        one SendInput call with all events; returns
//                                the number of events Windows accepted
//   press(vk)                    down and up of one key in one call
//   pressEvery(vk, count, ms)    count presses, one every ms milliseconds
//                                (busy-waits, so the spacing holds); returns
//                                { sent, elapsedMs }
//   threadAlive(tid)             whether that thread is still running
//   postThreadMessage(tid, msg, wParam)  PostThreadMessageA; returns a Boolean
//   registerHotKey(id, vk) / unregisterHotKey(id)  on the calling thread
//   getKeyState(vk)              the raw 16-bit GetKeyState value
//   privateBytes()               this process's private commit in bytes
//                                (PROCESS_MEMORY_COUNTERS_EX.PrivateUsage;
//                                PagefileUsage where the host leaves it unset)
//   desktopWindow()              GetDesktopWindow as a Number; Wine starts
//                                the desktop process of the prefix if none runs
//   bareVolume.getMute() / .setMute(bool) / .getVolume() / .setVolume(n)
//                                the bare Core Audio calls a volume function
//                                has to make, for the benchmark to time the
//                                module against
#include <windows.h>
#include <psapi.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>

#include <vector>

#include <napi.h>

namespace {

Napi::Value Send(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsArray()) {
    Napi::TypeError::New(env, "send: expected an array of { vk, up }").ThrowAsJavaScriptException();
    return env.Undefined();
  }
  Napi::Array list = info[0].As<Napi::Array>();
  std::vector<INPUT> inputs(list.Length());
  for (uint32_t i = 0; i < list.Length(); ++i) {
    Napi::Object ev = list.Get(i).As<Napi::Object>();
    INPUT& in = inputs[i];
    in = INPUT{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(ev.Get("vk").As<Napi::Number>().Uint32Value());
    if (ev.Get("up").ToBoolean()) in.ki.dwFlags |= KEYEVENTF_KEYUP;
  }
  UINT sent = inputs.empty() ? 0 : SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  return Napi::Number::New(env, sent);
}

Napi::Value Press(const Napi::CallbackInfo& info) {
  INPUT in[2] = {};
  WORD vk = static_cast<WORD>(info[0].As<Napi::Number>().Uint32Value());
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  return Napi::Number::New(info.Env(), SendInput(2, in, sizeof(INPUT)));
}

Napi::Value PressEvery(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  const WORD vk = static_cast<WORD>(info[0].As<Napi::Number>().Uint32Value());
  const uint32_t count = info[1].As<Napi::Number>().Uint32Value();
  const double intervalMs = info[2].As<Napi::Number>().DoubleValue();
  LARGE_INTEGER freq, start, now;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  auto elapsedMs = [&] {
    QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
  };
  INPUT in[2] = {};
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = vk;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  uint32_t sent = 0;
  for (uint32_t i = 0; i < count; ++i) {
    while (elapsedMs() < i * intervalMs) YieldProcessor();
    sent += SendInput(2, in, sizeof(INPUT));
  }
  Napi::Object result = Napi::Object::New(env);
  result["sent"] = Napi::Number::New(env, sent);
  result["elapsedMs"] = Napi::Number::New(env, elapsedMs());
  return result;
}

Napi::Value ThreadAlive(const Napi::CallbackInfo& info) {
  const DWORD tid = info[0].As<Napi::Number>().Uint32Value();
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, tid);
  if (thread == nullptr) return Napi::Boolean::New(info.Env(), false);
  const bool alive = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
  CloseHandle(thread);
  return Napi::Boolean::New(info.Env(), alive);
}

Napi::Value PostThreadMessageJs(const Napi::CallbackInfo& info) {
  DWORD tid = info[0].As<Napi::Number>().Uint32Value();
  UINT msg = info[1].As<Napi::Number>().Uint32Value();
  WPARAM wp = info.Length() > 2 ? info[2].As<Napi::Number>().Uint32Value() : 0;
  return Napi::Boolean::New(info.Env(), PostThreadMessageA(tid, msg, wp, 0) != 0);
}

Napi::Value RegisterHotKeyJs(const Napi::CallbackInfo& info) {
  int id = info[0].As<Napi::Number>().Int32Value();
  UINT vk = info[1].As<Napi::Number>().Uint32Value();
  return Napi::Boolean::New(info.Env(), RegisterHotKey(nullptr, id, 0, vk) != 0);
}

Napi::Value UnregisterHotKeyJs(const Napi::CallbackInfo& info) {
  int id = info[0].As<Napi::Number>().Int32Value();
  return Napi::Boolean::New(info.Env(), UnregisterHotKey(nullptr, id) != 0);
}

Napi::Value GetKeyStateJs(const Napi::CallbackInfo& info) {
  int vk = info[0].As<Napi::Number>().Int32Value();
  return Napi::Number::New(info.Env(), static_cast<uint16_t>(GetKeyState(vk)));
}

// K32GetProcessMemoryInfo lives in kernel32 itself: no psapi.dll needed.
// Wine 8 fills only the short PROCESS_MEMORY_COUNTERS and leaves PrivateUsage
// as it was; PagefileUsage is the same private commit on Windows, and in Wine
// its anonymous resident memory, the figure Wine gives as PrivateUsage in
// its VM_COUNTERS_EX.
Napi::Value PrivateBytes(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  PROCESS_MEMORY_COUNTERS_EX pmc = {};
  pmc.cb = sizeof(pmc);
  pmc.PrivateUsage = ~SIZE_T{0};
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc))) {
    Napi::Error::New(env, "GetProcessMemoryInfo failed").ThrowAsJavaScriptException();
    return env.Undefined();
  }
  SIZE_T bytes = pmc.PrivateUsage != ~SIZE_T{0} ? pmc.PrivateUsage : pmc.PagefileUsage;
  return Napi::Number::New(env, static_cast<double>(bytes));
}

Napi::Value DesktopWindow(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), static_cast<double>(reinterpret_cast<uintptr_t>(GetDesktopWindow())));
}

// One lookup of the default render endpoint on a thread of its own COM
// initialisation, op on its volume interface, and everything released: no
// checks, no wrappers, nothing kept.
template <typename Op>
void WithEndpointVolume(Op op) {
  const HRESULT init = CoInitialize(nullptr);
  IMMDeviceEnumerator* enumerator = nullptr;
  CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                   reinterpret_cast<void**>(&enumerator));
  if (enumerator != nullptr) {
    IMMDevice* device = nullptr;
    IAudioEndpointVolume* volume = nullptr;
    if (enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device) == S_OK && device != nullptr) {
      device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                       reinterpret_cast<void**>(&volume));
    }
    enumerator->Release();
    if (device != nullptr) device->Release();
    if (volume != nullptr) {
      op(volume);
      volume->Release();
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
}

Napi::Value BareGetMute(const Napi::CallbackInfo& info) {
  BOOL muted = FALSE;
  WithEndpointVolume([&](IAudioEndpointVolume* v) { v->GetMute(&muted); });
  return Napi::Boolean::New(info.Env(), muted != FALSE);
}

Napi::Value BareSetMute(const Napi::CallbackInfo& info) {
  const bool mute = info[0].As<Napi::Boolean>().Value();
  WithEndpointVolume([&](IAudioEndpointVolume* v) { v->SetMute(mute ? TRUE : FALSE, nullptr); });
  return Napi::Boolean::New(info.Env(), mute);
}

Napi::Value BareGetVolume(const Napi::CallbackInfo& info) {
  float level = 0.0f;
  WithEndpointVolume([&](IAudioEndpointVolume* v) { v->GetMasterVolumeLevelScalar(&level); });
  return Napi::Number::New(info.Env(), static_cast<int32_t>(level * 100.0f));
}

// Level 0 mutes; any other level unmutes a muted endpoint.
Napi::Value BareSetVolume(const Napi::CallbackInfo& info) {
  const float level = static_cast<float>(info[0].As<Napi::Number>().Int32Value()) / 100.0f;
  WithEndpointVolume([&](IAudioEndpointVolume* v) {
    v->SetMasterVolumeLevelScalar(level, nullptr);
    if (level == 0.0f) {
      v->SetMute(TRUE, nullptr);
      return;
    }
    BOOL muted = FALSE;
    v->GetMute(&muted);
    if (muted != FALSE) v->SetMute(FALSE, nullptr);
  });
  return Napi::Number::New(info.Env(), static_cast<int32_t>(level * 100.0f));
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports["send"] = Napi::Function::New(env, Send);
  exports["press"] = Napi::Function::New(env, Press);
  exports["pressEvery"] = Napi::Function::New(env, PressEvery);
  exports["threadAlive"] = Napi::Function::New(env, ThreadAlive);
  exports["postThreadMessage"] = Napi::Function::New(env, PostThreadMessageJs);
  exports["registerHotKey"] = Napi::Function::New(env, RegisterHotKeyJs);
  exports["unregisterHotKey"] = Napi::Function::New(env, UnregisterHotKeyJs);
  exports["getKeyState"] = Napi::Function::New(env, GetKeyStateJs);
  exports["privateBytes"] = Napi::Function::New(env, PrivateBytes);
  exports["desktopWindow"] = Napi::Function::New(env, DesktopWindow);
  Napi::Object bare = Napi::Object::New(env);
  bare["getMute"] = Napi::Function::New(env, BareGetMute);
  bare["setMute"] = Napi::Function::New(env, BareSetMute);
  bare["getVolume"] = Napi::Function::New(env, BareGetVolume);
  bare["setVolume"] = Napi::Function::New(env, BareSetVolume);
  exports["bareVolume"] = bare;
  return exports;
}

}  // namespace

#include "node_exe_hook.h"

NODE_API_MODULE(keys, Init)
