// Test-only stand-in for Core Audio: a COM in-process server (the device
// enumerator and the default-endpoint setter) whose simulated machine is
// driven and observed from JavaScript through the Node-API exports below.
// Wine's own endpoint volume is a stub, so the product is tested against this.
//
// One module instance serves both roles: COM loads it through the registry
// and the tests dlopen the same file, so both see the one global state.
#include <windows.h>
#include <objbase.h>
#include <mmdeviceapi.h>
#include <endpointvolume.h>
#include <audioclient.h>
#include <propsys.h>
#include <propkeydef.h>
#include <initguid.h>
#include <functiondiscoverykeys_devpkey.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include <napi.h>

// The setter's private interface: IUnknown, nine slots never used by the
// product, then SetDefaultEndpoint as the 13th method.
MIDL_INTERFACE("568B9108-44BF-40B4-9006-86AFE5B5A620")
IDefaultEndpointSetter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Method4() = 0;
  virtual HRESULT STDMETHODCALLTYPE Method5() = 0;
  virtual HRESULT STDMETHODCALLTYPE Method6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Method7() = 0;
  virtual HRESULT STDMETHODCALLTYPE Method8() = 0;
  virtual HRESULT STDMETHODCALLTYPE Method9() = 0;
  virtual HRESULT STDMETHODCALLTYPE Method10() = 0;
  virtual HRESULT STDMETHODCALLTYPE Method11() = 0;
  virtual HRESULT STDMETHODCALLTYPE Method12() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR id, ERole role) = 0;
};
// Gives __uuidof the interface's id under the MinGW headers. RefCounted::QueryInterface compares
// against __uuidof(I) and ComSetDefault passes the same expression, so these bytes must spell the
// same id as the MIDL_INTERFACE string above.
__CRT_UUID_DECL(IDefaultEndpointSetter, 0x568b9108, 0x44bf, 0x40b4, 0x90, 0x06, 0x86, 0xaf, 0xe5, 0xb5, 0xa6, 0x20)

namespace {

// The two class ids this server answers to. DllGetClassObject compares the requested class with
// them and ComProbe, ComWalk and ComSetDefault create objects by them, so a registration that is
// to reach this module has to use the same values.
const CLSID kClsidEnumerator = {0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
const CLSID kClsidSetter = {0x294935ce, 0xf637, 0x4e7c, {0xa4, 0x1b, 0xab, 0x25, 0x54, 0x60, 0xb8, 0x62}};

// The calling thread's apartment, or null when CoGetApartmentType fails with
// *hr. "implicit-mta": the thread initialised no COM itself, but belongs to
// the multithreaded apartment that the process has.
const char* ApartmentName(HRESULT* hr) {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  *hr = CoGetApartmentType(&type, &qualifier);
  // Tested before FAILED because CO_E_NOTINITIALIZED is itself a failure code, yet here it is a
  // normal answer: the thread belongs to no apartment. Other failures yield null, and the caller
  // reads the code from *hr.
  if (*hr == CO_E_NOTINITIALIZED) return "none";
  if (FAILED(*hr)) return nullptr;
  // The first single-threaded apartment of a process is its main one, so a thread that called
  // coInitialize('sta') may be reported as "mainsta" rather than "sta". A test that accepts any
  // STA has to allow both names.
  switch (type) {
    case APTTYPE_STA: return "sta";
    case APTTYPE_MTA: return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? "implicit-mta" : "mta";
    case APTTYPE_NA: return "na";
    case APTTYPE_MAINSTA: return "mainsta";
    default: return "unknown";
  }
}

// The same for the records, where a failure is kept as text.
const char* ApartmentNow() {
  // The result is a string literal on both paths, which is why log and release entries can keep
  // the bare pointer for as long as they like.
  HRESULT hr;
  const char* name = ApartmentName(&hr);
  return name ? name : "CoGetApartmentType failed";
}

// ---------------------------------------------------------------------------
// Simulated machine state

// Calls that fail (E_FAIL) for one endpoint only, named as in setFaults.
struct EndpointFaults {
  bool item = false, getId = false, openPropertyStore = false;
};

// Drives both directions: ApplyFields looks up names from JavaScript here and EndpointObject lists
// the set ones. A new per-endpoint fault needs a member in EndpointFaults, a row here and a
// FailsLocked call in the method it breaks. The names come back in table order, not in the order
// they were given.
const struct { const char* name; bool EndpointFaults::*field; } kEndpointFaults[] = {
    {"item", &EndpointFaults::item}, {"getId", &EndpointFaults::getId},
    {"openPropertyStore", &EndpointFaults::openPropertyStore},
};

// One simulated device. COM objects hold a copy of the id and look the endpoint up again when they
// need its state, so an endpoint can be changed or removed while such objects are still held.
struct Endpoint {
  std::u16string id;
  // False makes GetValue succeed but leave the friendly name as VT_EMPTY, which differs from an
  // empty name: with hasName true and name "" the caller receives a VT_LPWSTR of length zero.
  bool hasName = false;
  std::u16string name;
  // Used as an index into kFlowNames, so it has to stay eRender (0) or eCapture (1). ParseName
  // yields just those two, and updateEndpoint does not change the flow.
  int flow = eRender;
  DWORD state = DEVICE_STATE_ACTIVE;
  float level = 0.5f;
  bool mute = false;
  // Makes GetValue report the friendly name as VT_UI4 instead of VT_LPWSTR, so that a caller's
  // check of the variant type can be tested. It has no effect while hasName is false.
  bool nameAsUint32 = false;
  EndpointFaults faults;
};

// Switches for the whole machine, applied whichever endpoint a call concerns. A
// default-constructed Faults means that nothing fails, and Reset relies on that by assigning one.
struct Faults {
  bool createEnumerator = false, enumAudioEndpoints = false, getCount = false, item = false,
       getId = false, openPropertyStore = false, getValue = false, getDefault = false,
       activate = false, getMute = false, getLevel = false, setLevel = false, setMute = false;
  // Works the other way round from the switches above: true is the healthy setting, and false
  // makes the class factory refuse to create the setter.
  bool setterRegistered = true;
  // The starting result of SetDefaultEndpoint. A failure code is returned as it is and leaves the
  // default alone; a success code lets the call go on to check the id and store the default.
  HRESULT setterResult = S_OK;
};

// The boolean switches by their JavaScript names, used by SetFaults to parse and by GetFaults to
// report. setterResult is missing because it is a number, and both functions handle it separately.
// A switch without a row here is rejected by setFaults as unknown.
const struct { const char* name; bool Faults::*field; } kBoolFaults[] = {
    {"createEnumerator", &Faults::createEnumerator}, {"enumAudioEndpoints", &Faults::enumAudioEndpoints},
    {"getCount", &Faults::getCount}, {"item", &Faults::item}, {"getId", &Faults::getId},
    {"openPropertyStore", &Faults::openPropertyStore}, {"getValue", &Faults::getValue},
    {"getDefault", &Faults::getDefault}, {"activate", &Faults::activate}, {"getMute", &Faults::getMute},
    {"getLevel", &Faults::getLevel}, {"setLevel", &Faults::setLevel}, {"setMute", &Faults::setMute},
    {"setterRegistered", &Faults::setterRegistered},
};

using Units = std::vector<uint16_t>;
using Arg = std::variant<std::monostate, double, bool, std::u16string, Units>;

// One recorded COM call. LogLocked fills this by position in a braced list, so the order of the
// fields is part of its contract: a field added in the middle needs its value at the same place
// there.
struct LogEntry {
  // A pointer that is not copied. It must refer to a string that lives as long as the module, as
  // the literals passed by the methods do.
  const char* call;
  // Separates a call that concerned no known endpoint, shown as null in JavaScript, from one whose
  // endpoint id is an empty string.
  bool hasEndpoint;
  std::u16string endpoint;
  std::vector<Arg> args;
  HRESULT hr;
  DWORD thread;
  bool isSetter = false;  // carries the extra `id` field
  const char* apartment;  // the calling thread's, as ApartmentName gives it
};

// The last Release of one of the objects below: where it happened.
struct ReleaseEntry {
  // Points to the literal given to the ComObject constructor, so the entry stays readable after
  // the object it describes has been destroyed.
  const char* object;
  const char* apartment;
  DWORD thread;
};

struct State {
  // Guards the other members of State. It is not recursive: code that holds it must not call Log,
  // drop the last reference to a ComObject (whose destructor locks it) or run JavaScript that
  // could call back into an export.
  std::mutex mu;
  std::vector<Endpoint> endpoints;  // in the order they were added
  // Indexed [flow][role] with the Windows enum values: flow 0 to 1 (render, capture) and role 0 to
  // 2 (console, multimedia, communications). eAll is 2 and would run past the first dimension, so
  // callers check the range before indexing.
  bool hasDefault[2][3] = {};
  // Meaningful only where hasDefault is true for the same indexes. RemoveEndpoint clears the flag
  // and leaves the old text in place.
  std::u16string defaults[2][3];
  Faults faults;
  std::vector<LogEntry> log;
  std::vector<ReleaseEntry> releases;
  // Successful creations since the last reset, increased by ClassFactory::CreateInstance. They are
  // not lowered on release; the number of objects still alive is g_liveObjects.
  double enumeratorsCreated = 0, settersCreated = 0;
  std::string cleanupApartment;  // empty until a recording cleanup hook ran
};

State g;
// Changed with interlocked operations rather than under g.mu, because constructors run while a COM
// method already holds that mutex. Reset leaves it alone, so objects still held across a reset
// remain counted.
LONG g_liveObjects = 0;  // endpoint-facing COM objects; class factories not counted

// Call with g.mu held. The pointer goes into the vector, so it is good only until the lock is
// released or an endpoint is added or removed. The scan compares ids exactly, including case, and
// returns null for an unknown id.
Endpoint* FindLocked(const std::u16string& id) {
  for (auto& e : g.endpoints)
    if (e.id == id) return &e;
  return nullptr;
}

// A global switch, or the endpoint's own.
bool FailsLocked(bool Faults::*global, const std::u16string& id, bool EndpointFaults::*own) {
  // The global switch wins without a lookup. With item off globally and set on endpoint B alone,
  // Item fails for B and works for A; an id that names no endpoint has no faults of its own and
  // gives false.
  if (g.faults.*global) return true;
  Endpoint* e = FindLocked(id);
  return e != nullptr && e->faults.*own;
}

// Copies up to the terminating zero and must not be given null, so callers test the pointer first.
// The cast relies on WCHAR being a 16-bit UTF-16 unit on Windows.
std::u16string FromWide(LPCWSTR s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

// Call with g.mu held. The methods call it while still holding the lock under which they read or
// changed the state, so the order of the log is the order in which the calls took effect. Thread
// and apartment are taken here, which is right because it runs on the calling thread.
void LogLocked(const char* call, const std::u16string* endpoint, std::vector<Arg> args, HRESULT hr,
               bool isSetter = false) {
  LogEntry e{call, endpoint != nullptr, endpoint ? *endpoint : std::u16string(), std::move(args), hr,
             GetCurrentThreadId(), isSetter, ApartmentNow()};
  g.log.push_back(std::move(e));
}

// For methods that touch no other state. It takes g.mu itself, so calling it from code that
// already holds the lock would deadlock; use LogLocked there.
void Log(const char* call, const std::u16string* endpoint, std::vector<Arg> args, HRESULT hr) {
  std::lock_guard<std::mutex> lock(g.mu);
  LogLocked(call, endpoint, std::move(args), hr);
}

// Gives the braced form, such as "{00000000-0000-0000-C000-000000000046}" for IUnknown. That is 38
// characters plus the terminator, so 39 of the 40 places are used.
std::u16string GuidText(REFGUID guid) {
  WCHAR buf[40] = {};
  StringFromGUID2(guid, buf, 40);
  return FromWide(buf);
}

// Allocates with the COM task allocator because the string is handed to a caller who frees it with
// CoTaskMemFree or PropVariantClear. A three-unit string takes (3 + 1) * 2 = 8 bytes. Returns null
// when the allocation fails, which callers turn into E_OUTOFMEMORY.
LPWSTR CoTaskCopy(const std::u16string& s) {
  auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(WCHAR)));
  if (p) {
    std::memcpy(p, s.data(), s.size() * sizeof(WCHAR));
    p[s.size()] = 0;
  }
  return p;
}

// ---------------------------------------------------------------------------
// COM objects

// IUnknown with a thread-safe reference count, for one interface I.
template <class I>
class RefCounted : public I {
 public:
  RefCounted() = default;
  // Virtual because Release deletes through this base class. Without it the derived destructor,
  // and with it the release record of ComObject, would be skipped.
  virtual ~RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Each object answers for IUnknown and its one interface. Any other request, for example
    // IMMEndpoint on a device, gets E_NOINTERFACE and a null pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(I))) {
      *ppv = static_cast<I*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because the object may be gone after the delete; refs_ must
    // not be read again to build the return value.
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

 private:
  // Starts at 1, a reference owned by whoever called new. A method can therefore hand out a new
  // object without AddRef, while code that goes through QueryInterface has to drop this first
  // reference itself.
  LONG refs_ = 1;
};

// The objects the tests count as alive (class factories are not). Each
// records where its last Release came from: released on a thread whose
// apartment has ended, a real server could be gone already.
template <class I>
class ComObject : public RefCounted<I> {
 public:
  // Must not take g.mu, since Activate, OpenPropertyStore, Item and the enumerator's methods
  // create objects while they hold it. The kind has to be a literal, as the release record keeps
  // the pointer.
  explicit ComObject(const char* kind) : kind_(kind) { InterlockedIncrement(&g_liveObjects); }
  // Runs on the thread that made the last Release, which is what makes the recorded apartment and
  // thread meaningful. It locks g.mu, so a last Release under that lock would deadlock.
  ~ComObject() override {
    ReleaseEntry e{kind_, ApartmentNow(), GetCurrentThreadId()};
    {
      std::lock_guard<std::mutex> lock(g.mu);
      g.releases.push_back(e);
    }
    // Comes after the record is stored, so once stats() shows that an object is no longer alive,
    // its entry is already in releases().
    InterlockedDecrement(&g_liveObjects);
  }

 private:
  const char* const kind_;
};

// The volume control of one endpoint, reading and writing the shared Endpoint by id. After removal
// the four working calls return AUDCLNT_E_DEVICE_INVALIDATED, and they work again if an endpoint
// with the same id is added. The other methods of the interface are logged and answer E_NOTIMPL,
// so an unexpected call shows up in the log.
class EndpointVolume final : public ComObject<IAudioEndpointVolume> {
 public:
  explicit EndpointVolume(std::u16string id) : ComObject("endpointVolume"), id_(std::move(id)) {}

  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(FLOAT* level) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    Endpoint* e = FindLocked(id_);
    // The order of the tests decides which error wins: a null pointer first, then a missing
    // endpoint, then the simulated fault. On any failure *level is left as the caller had it.
    if (!level) hr = E_POINTER;
    else if (!e) hr = AUDCLNT_E_DEVICE_INVALIDATED;
    else if (g.faults.getLevel) hr = E_FAIL;
    else *level = e->level;
    LogLocked("GetMasterVolumeLevelScalar", &id_, {}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(FLOAT level, LPCGUID) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    Endpoint* e = FindLocked(id_);
    if (!e) hr = AUDCLNT_E_DEVICE_INVALIDATED;
    else if (!(level >= 0.0f && level <= 1.0f)) hr = E_INVALIDARG;
    else if (g.faults.setLevel) hr = E_ACCESSDENIED;
    else e->level = level;
    LogLocked("SetMasterVolumeLevelScalar", &id_, {static_cast<double>(level)}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetMute(WINBOOL* mute) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    Endpoint* e = FindLocked(id_);
    if (!mute) hr = E_POINTER;
    else if (!e) hr = AUDCLNT_E_DEVICE_INVALIDATED;
    else if (g.faults.getMute) hr = E_FAIL;
    else *mute = e->mute ? TRUE : FALSE;
    LogLocked("GetMute", &id_, {}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetMute(WINBOOL mute, LPCGUID) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    Endpoint* e = FindLocked(id_);
    if (!e) hr = AUDCLNT_E_DEVICE_INVALIDATED;
    else if (g.faults.setMute) hr = E_ACCESSDENIED;
    else e->mute = mute != FALSE;
    // Logs the raw integer the caller passed, not the stored boolean. A caller passing 5 mutes the
    // endpoint, and the log shows 5, so a test can tell it from TRUE.
    LogLocked("SetMute", &id_, {static_cast<double>(mute)}, hr);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback*) override {
    return NotImpl("RegisterControlChangeNotify");
  }
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback*) override {
    return NotImpl("UnregisterControlChangeNotify");
  }
  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT*) override { return NotImpl("GetChannelCount"); }
  HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(FLOAT, LPCGUID) override { return NotImpl("SetMasterVolumeLevel"); }
  HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(FLOAT*) override { return NotImpl("GetMasterVolumeLevel"); }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, FLOAT, LPCGUID) override {
    return NotImpl("SetChannelVolumeLevel");
  }
  HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, FLOAT, LPCGUID) override {
    return NotImpl("SetChannelVolumeLevelScalar");
  }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, FLOAT*) override { return NotImpl("GetChannelVolumeLevel"); }
  HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT, FLOAT*) override {
    return NotImpl("GetChannelVolumeLevelScalar");
  }
  HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return NotImpl("GetVolumeStepInfo"); }
  HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return NotImpl("VolumeStepUp"); }
  HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return NotImpl("VolumeStepDown"); }
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return NotImpl("QueryHardwareSupport"); }
  HRESULT STDMETHODCALLTYPE GetVolumeRange(FLOAT*, FLOAT*, FLOAT*) override { return NotImpl("GetVolumeRange"); }

 private:
  // Records the call before refusing it. It uses Log rather than LogLocked because the methods
  // that end here have not taken the lock.
  HRESULT NotImpl(const char* call) {
    Log(call, &id_, {}, E_NOTIMPL);
    return E_NOTIMPL;
  }
  const std::u16string id_;
};

// The read-only properties of one endpoint. Only the friendly name has a value; writing attempts
// get STG_E_ACCESSDENIED, and listing the properties is not implemented.
class PropertyStore final : public ComObject<IPropertyStore> {
 public:
  explicit PropertyStore(std::u16string id) : ComObject("propertyStore"), id_(std::move(id)) {}

  HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    Endpoint* e = FindLocked(id_);
    // Done before any check, so that the caller holds a valid VT_EMPTY variant on failure too and
    // may pass it to PropVariantClear. It is also the whole answer for an unknown key or an
    // unnamed endpoint, where the call succeeds with VT_EMPTY.
    if (pv) PropVariantInit(pv);
    if (!pv) hr = E_POINTER;
    else if (!e) hr = E_NOTFOUND;
    else if (g.faults.getValue) hr = E_FAIL;
    else if (IsEqualPropertyKey(key, PKEY_Device_FriendlyName) && e->hasName) {
      if (e->nameAsUint32) {
        // Not text: a caller reading pwszVal regardless gets this marker.
        static const WCHAR kNotText[] = L"<VT_UI4, not text>";
        pv->vt = VT_UI4;
        pv->ulVal = static_cast<ULONG>(reinterpret_cast<UINT_PTR>(kNotText));
      } else if ((pv->pwszVal = CoTaskCopy(e->name)) != nullptr) {
        // The type is set only once the copy exists. If the allocation failed, the variant stays
        // VT_EMPTY, so clearing it would not treat a null string as text.
        pv->vt = VT_LPWSTR;
      } else {
        hr = E_OUTOFMEMORY;
      }
    }
    LogLocked("GetValue", &id_, {GuidText(key.fmtid), static_cast<double>(key.pid)}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetCount(DWORD*) override { return Fail("GetCount", E_NOTIMPL); }
  HRESULT STDMETHODCALLTYPE GetAt(DWORD, PROPERTYKEY*) override { return Fail("GetAt", E_NOTIMPL); }
  HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY, REFPROPVARIANT) override {
    return Fail("SetValue", STG_E_ACCESSDENIED);
  }
  HRESULT STDMETHODCALLTYPE Commit() override { return Fail("Commit", STG_E_ACCESSDENIED); }

 private:
  HRESULT Fail(const char* call, HRESULT hr) {
    Log(call, &id_, {}, hr);
    return hr;
  }
  const std::u16string id_;
};

// A handle that consists of an endpoint id. It can outlive its endpoint: after removal GetId still
// answers, while Activate, OpenPropertyStore and GetState return E_NOTFOUND.
class Device final : public ComObject<IMMDevice> {
 public:
  explicit Device(std::u16string id) : ComObject("device"), id_(std::move(id)) {}

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD clsCtx, PROPVARIANT*, void** ppv) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    // The out pointer is cleared before anything can fail, so a caller that ignores the HRESULT
    // sees null rather than an old value. The other methods that hand out objects do the same.
    if (ppv) *ppv = nullptr;
    if (!ppv) hr = E_POINTER;
    else if (!FindLocked(id_)) hr = E_NOTFOUND;
    else if (g.faults.activate) hr = E_FAIL;
    else if (!IsEqualIID(iid, __uuidof(IAudioEndpointVolume))) hr = E_NOINTERFACE;
    else *ppv = static_cast<IAudioEndpointVolume*>(new EndpointVolume(id_));
    // The log holds the requested interface and the class context as passed, also when the call
    // failed, so tests can check what was asked for and not just the outcome.
    LogLocked("Activate", &id_, {GuidText(iid), static_cast<double>(clsCtx)}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD access, IPropertyStore** store) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    if (store) *store = nullptr;
    if (!store) hr = E_POINTER;
    else if (!FindLocked(id_)) hr = E_NOTFOUND;
    else if (FailsLocked(&Faults::openPropertyStore, id_, &EndpointFaults::openPropertyStore)) hr = E_FAIL;
    else *store = new PropertyStore(id_);
    LogLocked("OpenPropertyStore", &id_, {static_cast<double>(access)}, hr);
    return hr;
  }
  // The id is the object's own identity: it stays readable after removal.
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* out) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    if (out) *out = nullptr;
    if (!out) hr = E_POINTER;
    else if (FailsLocked(&Faults::getId, id_, &EndpointFaults::getId)) hr = E_FAIL;
    else if (!(*out = CoTaskCopy(id_))) hr = E_OUTOFMEMORY;
    LogLocked("GetId", &id_, {}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    Endpoint* e = FindLocked(id_);
    if (!state) hr = E_POINTER;
    else if (!e) hr = E_NOTFOUND;
    else *state = e->state;
    LogLocked("GetState", &id_, {}, hr);
    return hr;
  }

 private:
  const std::u16string id_;
};

// A snapshot of the ids that matched when the enumeration ran. Later additions, removals and state
// changes do not alter its count or order, so a test can remove an endpoint between GetCount and
// Item and watch how the caller copes.
class Collection final : public ComObject<IMMDeviceCollection> {
 public:
  explicit Collection(std::vector<std::u16string> ids) : ComObject("collection"), ids_(std::move(ids)) {}

  HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    if (!count) hr = E_POINTER;
    else if (g.faults.getCount) hr = E_FAIL;
    else *count = static_cast<UINT>(ids_.size());
    LogLocked("GetCount", nullptr, {}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    // Null for an index past the end, which gives E_INVALIDARG and a log entry without an
    // endpoint. With two ids, index 2 is the first to be refused.
    const std::u16string* id = index < ids_.size() ? &ids_[index] : nullptr;
    if (device) *device = nullptr;
    if (!device) hr = E_POINTER;
    else if (!id) hr = E_INVALIDARG;
    else if (FailsLocked(&Faults::item, *id, &EndpointFaults::item)) hr = E_FAIL;
    else *device = new Device(*id);
    LogLocked("Item", id, {static_cast<double>(index)}, hr);
    return hr;
  }

 private:
  const std::vector<std::u16string> ids_;
};

// The root object of the simulated machine: collections and devices are reached from here, and
// they refer back to the shared state by id. Notification callbacks are not implemented, and
// attempts to register one are logged.
class Enumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  Enumerator() : ComObject("enumerator") {}

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD mask, IMMDeviceCollection** out) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    if (out) *out = nullptr;
    if (!out) hr = E_POINTER;
    else if (flow != eRender && flow != eCapture && flow != eAll) hr = E_INVALIDARG;
    else if (mask & ~static_cast<DWORD>(DEVICE_STATEMASK_ALL)) hr = E_INVALIDARG;
    else if (g.faults.enumAudioEndpoints) hr = E_FAIL;
    else {
      // States are bit flags, so the mask can select several: active (1) with disabled (2) is 3,
      // which matches either. A mask of 0 passes the checks above but matches nothing, giving an
      // empty collection and S_OK. The ids keep the order in which the endpoints were added.
      std::vector<std::u16string> ids;
      for (const auto& e : g.endpoints)
        if ((flow == eAll || e.flow == flow) && (e.state & mask)) ids.push_back(e.id);
      *out = new Collection(std::move(ids));
    }
    LogLocked("EnumAudioEndpoints", nullptr, {static_cast<double>(flow), static_cast<double>(mask)}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** out) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    // Stays null unless a device is returned, so the log entry of a failed lookup names no
    // endpoint, even when a default was stored that no endpoint matches.
    const std::u16string* id = nullptr;
    if (out) *out = nullptr;
    if (!out) hr = E_POINTER;
    else if ((flow != eRender && flow != eCapture) || role < eConsole || role > eCommunications) hr = E_INVALIDARG;
    else if (g.faults.getDefault) hr = E_FAIL;
    else if (!g.hasDefault[flow][role] || !FindLocked(g.defaults[flow][role])) hr = E_NOTFOUND;
    else {
      // Reached after flow and role were found to be in range, which the array indexing needs, and
      // after the stored id was found among the endpoints. setDefault takes ids without checking
      // them, so that last test does matter.
      id = &g.defaults[flow][role];
      *out = new Device(*id);
    }
    LogLocked("GetDefaultAudioEndpoint", id, {static_cast<double>(flow), static_cast<double>(role)}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR idText, IMMDevice** out) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = S_OK;
    std::u16string id = idText ? FromWide(idText) : std::u16string();
    if (out) *out = nullptr;
    if (!out || !idText) hr = E_POINTER;
    else if (!FindLocked(id)) hr = E_NOTFOUND;
    else *out = new Device(id);
    // The requested id is logged as the endpoint even when it is unknown. A null pointer is logged
    // as null in both places, which keeps it apart from an empty string.
    LogLocked("GetDevice", idText ? &id : nullptr, {idText ? Arg(id) : Arg()}, hr);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override {
    Log("RegisterEndpointNotificationCallback", nullptr, {}, E_NOTIMPL);
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
    Log("UnregisterEndpointNotificationCallback", nullptr, {}, E_NOTIMPL);
    return E_NOTIMPL;
  }
};

// Implements the setter on the shared defaults. The nine placeholder methods log their own name,
// so a caller using a wrong slot of the method table leaves a trace such as "Method7" with
// E_NOTIMPL.
class Setter final : public ComObject<IDefaultEndpointSetter> {
 public:
  Setter() : ComObject("setter") {}

  HRESULT STDMETHODCALLTYPE Method4() override { return Unused("Method4"); }
  HRESULT STDMETHODCALLTYPE Method5() override { return Unused("Method5"); }
  HRESULT STDMETHODCALLTYPE Method6() override { return Unused("Method6"); }
  HRESULT STDMETHODCALLTYPE Method7() override { return Unused("Method7"); }
  HRESULT STDMETHODCALLTYPE Method8() override { return Unused("Method8"); }
  HRESULT STDMETHODCALLTYPE Method9() override { return Unused("Method9"); }
  HRESULT STDMETHODCALLTYPE Method10() override { return Unused("Method10"); }
  HRESULT STDMETHODCALLTYPE Method11() override { return Unused("Method11"); }
  HRESULT STDMETHODCALLTYPE Method12() override { return Unused("Method12"); }

  HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR idText, ERole role) override {
    std::lock_guard<std::mutex> lock(g.mu);
    HRESULT hr = g.faults.setterResult;
    // The text is kept twice: as a string for lookups, and as plain 16-bit numbers for the log,
    // where a test can compare the exact units received. For "ab" the logged argument is [97, 98].
    Units units;
    std::u16string id;
    if (idText) {
      for (LPCWSTR p = idText; *p; ++p) units.push_back(static_cast<uint16_t>(*p));
      id.assign(units.begin(), units.end());
    }
    // As the platform's own lookup does: an id that names no endpoint, in
    // any state, is refused and the default stays.
    if (SUCCEEDED(hr) && (!idText || !FindLocked(id))) hr = idText ? E_NOTFOUND : E_POINTER;
    // The range test protects the array index. A role outside 0 to 2 is logged and returned with
    // the result so far, and no default changes.
    if (SUCCEEDED(hr) && role >= eConsole && role <= eCommunications) {
      g.hasDefault[eRender][role] = true;
      g.defaults[eRender][role] = id;
    }
    LogLocked("SetDefaultEndpoint", idText ? &id : nullptr, {std::move(units), static_cast<double>(role)}, hr,
              true);
    return hr;
  }

 private:
  HRESULT Unused(const char* call) {
    Log(call, nullptr, {}, E_NOTIMPL);
    return E_NOTIMPL;
  }
};

// Creates either the enumerator or the setter, as chosen in DllGetClassObject. It derives from
// RefCounted directly, so factories appear neither in liveObjects nor in releases().
class ClassFactory final : public RefCounted<IClassFactory> {
 public:
  explicit ClassFactory(bool setter) : setter_(setter) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    {
      // The lock ends with this block, before the object exists. The Release further down can
      // destroy the object, and its destructor needs the same mutex.
      std::lock_guard<std::mutex> lock(g.mu);
      // Refused here rather than in DllGetClassObject: Wine's CoCreateInstance
      // passes a factory's error through but turns the other into E_NOINTERFACE.
      if (setter_ && !g.faults.setterRegistered) return CLASS_E_CLASSNOTAVAILABLE;
      if (!setter_ && g.faults.createEnumerator) return E_FAIL;
    }
    IUnknown* obj = setter_ ? static_cast<IUnknown*>(new Setter()) : static_cast<IUnknown*>(new Enumerator());
    // The new object has a count of 1 and a successful QueryInterface makes it 2, so the Release
    // after it leaves the caller's single reference. If the interface is not supported, that
    // Release takes the count from 1 to 0 and destroys the object, which adds an entry to
    // releases().
    HRESULT hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    // Counts only objects the caller actually received; a refused interface or a simulated fault
    // leaves the counters as they were.
    if (SUCCEEDED(hr)) {
      std::lock_guard<std::mutex> lock(g.mu);
      (setter_ ? g.settersCreated : g.enumeratorsCreated) += 1;
    }
    return hr;
  }
  // Nothing to keep count of, as DllCanUnloadNow refuses to unload in any case.
  HRESULT STDMETHODCALLTYPE LockServer(WINBOOL) override { return S_OK; }

 private:
  const bool setter_;
};

}  // namespace

// The entry point COM calls to obtain a class factory. The simulated faults are not looked at here
// but in CreateInstance, so asking for a factory works even while creation is set to fail.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  bool setter = IsEqualCLSID(clsid, kClsidSetter);
  if (!setter && !IsEqualCLSID(clsid, kClsidEnumerator)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new ClassFactory(setter);
  HRESULT hr = factory->QueryInterface(riid, ppv);
  // Drops the reference from new. What remains is the one QueryInterface gave the caller, or none
  // if it failed, in which case the factory is deleted here.
  factory->Release();
  return hr;
}

// Never unloaded: the same module is also a loaded Node module.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

// ---------------------------------------------------------------------------
// Node-API control exports
//   reset()                         no endpoints or defaults, switches off, log,
//                                   releases, creation counters and
//                                   cleanupApartment cleared
//   addEndpoint({ id, name, flow, state, level, mute, nameType, faults })
//                                   faults: the calls that fail for this
//                                   endpoint only, of 'item', 'getId' and
//                                   'openPropertyStore'; [] by default
//   removeEndpoint(id) -> Boolean   (defaults naming it become none)
//   updateEndpoint(id, { level, mute, state, name, nameType, faults })  throws if unknown
//   getEndpoint(id) -> { id, name, flow, state, level, mute, nameType, faults } | undefined
//   listEndpoints() -> [...]        in the order added
//   setDefault(flow, role, id|null) / getDefault(flow, role) -> id | null
//   setFaults({ ... }) merges; getFaults() -> every switch
//   log() -> [{ call, endpoint, args, hr, thread, apartment[, id] }]
//                                   apartment: the calling thread's, as apartment()
//   clearLog()                      empties log() and releases()
//   releases() -> [{ object, apartment, thread }]  each object's last Release, in
//                                   order: object is 'enumerator', 'device',
//                                   'collection', 'propertyStore',
//                                   'endpointVolume' or 'setter'; apartment as
//                                   apartment() on the releasing thread
//   stats() -> { enumeratorsCreated, settersCreated, liveObjects, cleanupApartment }
//   apartment() -> 'none' | 'sta' | 'mainsta' | 'mta' | 'implicit-mta' | 'na'
//   coInitialize('sta'|'mta') -> HRESULT, coUninitialize(), threadId()
//   recordApartmentAtCleanup()      adds a cleanup hook to this environment that
//                                   stores the thread's apartment() as
//                                   stats().cleanupApartment (null until then);
//                                   hooks run in reverse order of addition
//   comProbe() -> { created, level, failed, hr, init }
//   comWalk() -> [{ item, getId, id, openPropertyStore }]  HRESULTs per index of
//                                   the active render endpoints (null: not called)
//   comSetDefault(id) -> { created, hr }  the setter, console role; an id that
//                                   names no endpoint gets E_NOTFOUND

namespace {

// The position of a name is the Windows enum value, as ParseName returns the index and it is used
// as flow or role directly. Reordering these lists would silently swap endpoints; "capture" must
// stay at 1 to equal eCapture.
const char* const kFlowNames[] = {"render", "capture"};
const char* const kRoleNames[] = {"console", "multimedia", "communications"};
const struct { const char* name; DWORD value; } kStates[] = {
    {"active", DEVICE_STATE_ACTIVE}, {"disabled", DEVICE_STATE_DISABLED},
    {"unplugged", DEVICE_STATE_UNPLUGGED}, {"notpresent", DEVICE_STATE_NOTPRESENT},
};

// Marked noreturn so the parsing functions can end with it instead of a return value. The C++
// exception unwinds the stack, releasing any lock_guard on the way, and node-addon-api turns it
// into a JavaScript exception.
[[noreturn]] void ThrowType(Napi::Env env, const std::string& msg) { throw Napi::TypeError::New(env, msg); }

// An argument left out arrives as undefined and is refused here too. An empty string is accepted
// as an id.
std::u16string IdArg(Napi::Env env, Napi::Value v, const char* what) {
  if (!v.IsString()) ThrowType(env, std::string(what) + ": id must be a string");
  return v.As<Napi::String>().Utf16Value();
}

// The array is taken by reference so that N comes from its declaration and the loop cannot run
// past it. Matching is exact and case-sensitive: "Render" throws.
template <size_t N>
int ParseName(Napi::Env env, Napi::Value v, const char* const (&names)[N], const char* what) {
  if (v.IsString()) {
    std::string s = v.As<Napi::String>().Utf8Value();
    for (size_t i = 0; i < N; ++i)
      if (s == names[i]) return static_cast<int>(i);
  }
  ThrowType(env, std::string("invalid ") + what);
}

DWORD ParseState(Napi::Env env, Napi::Value v) {
  if (v.IsString()) {
    std::string s = v.As<Napi::String>().Utf8Value();
    for (const auto& st : kStates)
      if (s == st.name) return st.value;
  }
  ThrowType(env, "state must be 'active', 'disabled', 'unplugged' or 'notpresent'");
}

const char* StateName(DWORD state) {
  for (const auto& st : kStates)
    if (st.value == state) return st.name;
  return "unknown";
}

// Treats a property set to undefined like a missing one, so { level: undefined } keeps the current
// level. The name field does not use this test: there undefined counts as null and removes the
// name.
bool Present(const Napi::Object& o, const char* key) {
  return o.Has(key) && !o.Get(key).IsUndefined();
}

// Applies the fields common to addEndpoint and updateEndpoint.
void ApplyFields(Napi::Env env, const Napi::Object& o, Endpoint& e) {
  if (o.Has("name")) {
    Napi::Value n = o.Get("name");
    if (n.IsNull() || n.IsUndefined()) {
      e.hasName = false;
      e.name.clear();
    } else if (n.IsString()) {
      e.hasName = true;
      e.name = n.As<Napi::String>().Utf16Value();
    } else {
      ThrowType(env, "name must be a string or null");
    }
  }
  if (Present(o, "state")) e.state = ParseState(env, o.Get("state"));
  if (Present(o, "level")) {
    if (!o.Get("level").IsNumber()) ThrowType(env, "level must be a number");
    // Not limited to 0 to 1. The value is narrowed to float, so a level of 0.1 reads back in
    // JavaScript as 0.10000000149011612 and tests should compare with a tolerance.
    e.level = static_cast<float>(o.Get("level").As<Napi::Number>().DoubleValue());
  }
  if (Present(o, "mute")) {
    if (!o.Get("mute").IsBoolean()) ThrowType(env, "mute must be a boolean");
    e.mute = o.Get("mute").As<Napi::Boolean>().Value();
  }
  if (Present(o, "nameType")) {
    Napi::Value t = o.Get("nameType");
    std::string s = t.IsString() ? t.As<Napi::String>().Utf8Value() : "";
    if (s != "lpwstr" && s != "uint32") ThrowType(env, "nameType must be 'lpwstr' or 'uint32'");
    e.nameAsUint32 = s == "uint32";
  }
  if (Present(o, "faults")) {
    Napi::Value v = o.Get("faults");
    if (!v.IsArray()) ThrowType(env, "faults must be an array");
    Napi::Array names = v.As<Napi::Array>();
    // Starts with everything off, so the given list replaces the earlier one rather than adding to
    // it: ['item'] followed by ['getId'] leaves just getId, and [] clears them all.
    EndpointFaults f;
    for (uint32_t i = 0; i < names.Length(); ++i) {
      Napi::Value n = names.Get(i);
      std::string name = n.IsString() ? n.As<Napi::String>().Utf8Value() : "";
      bool known = false;
      for (const auto& ef : kEndpointFaults) {
        if (name != ef.name) continue;
        f.*ef.field = true;
        known = true;
      }
      if (!known) ThrowType(env, "faults: unknown call " + name);
    }
    e.faults = f;
  }
}

// Strings go in as Napi::Value: assigning a Napi::String converts it through
// UTF-8, which would turn unpaired surrogates into U+FFFD.
Napi::Value Text(Napi::Env env, const std::u16string& s) { return Napi::String::New(env, s); }

Napi::Value EndpointObject(Napi::Env env, const Endpoint& e) {
  Napi::Object o = Napi::Object::New(env);
  o["id"] = Text(env, e.id);
  o["name"] = e.hasName ? Text(env, e.name) : env.Null();
  // Relies on flow being 0 or 1, as the array has two entries.
  o["flow"] = kFlowNames[e.flow];
  o["state"] = StateName(e.state);
  o["level"] = static_cast<double>(e.level);
  o["mute"] = e.mute;
  o["nameType"] = e.nameAsUint32 ? "uint32" : "lpwstr";
  Napi::Array faults = Napi::Array::New(env);
  for (const auto& ef : kEndpointFaults)
    if (e.faults.*ef.field) faults[faults.Length()] = ef.name;
  o["faults"] = faults;
  return o;
}

// Replaces the contents of g, not the objects handed out before: those live on, and releasing them
// afterwards adds entries to the emptied list. Tests that compare releases() should let go of
// earlier objects first.
Napi::Value Reset(const Napi::CallbackInfo& info) {
  std::lock_guard<std::mutex> lock(g.mu);
  g.endpoints.clear();
  for (auto& row : g.hasDefault)
    for (bool& b : row) b = false;
  for (auto& row : g.defaults)
    for (auto& s : row) s.clear();
  g.faults = Faults();
  g.log.clear();
  g.releases.clear();
  g.enumeratorsCreated = g.settersCreated = 0;
  g.cleanupApartment.clear();
  return info.Env().Undefined();
}

Napi::Value AddEndpoint(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsObject()) ThrowType(env, "addEndpoint: expected { id, ... }");
  Napi::Object o = info[0].As<Napi::Object>();
  Endpoint e;
  e.id = IdArg(env, o.Get("id"), "addEndpoint");
  if (Present(o, "flow")) e.flow = ParseName(env, o.Get("flow"), kFlowNames, "flow");
  ApplyFields(env, o, e);
  // Locked only after all JavaScript values have been read, as a getter could call another export
  // and deadlock on the mutex. The check for a duplicate and the insertion share one lock, so ids
  // stay unique, which FindLocked and RemoveEndpoint depend on.
  std::lock_guard<std::mutex> lock(g.mu);
  if (FindLocked(e.id)) throw Napi::Error::New(env, "addEndpoint: an endpoint with this id exists");
  g.endpoints.push_back(std::move(e));
  return env.Undefined();
}

// Defaults that named the endpoint become none, as on a machine losing it.
Napi::Value RemoveEndpoint(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::u16string id = IdArg(env, info[0], "removeEndpoint");
  std::lock_guard<std::mutex> lock(g.mu);
  for (auto it = g.endpoints.begin(); it != g.endpoints.end(); ++it) {
    if (it->id != id) continue;
    // The erase invalidates the iterator, so the function returns without going on with the loop.
    // Ids are unique, so there is no second match to look for.
    g.endpoints.erase(it);
    for (int f = 0; f < 2; ++f)
      for (int r = 0; r < 3; ++r)
        if (g.hasDefault[f][r] && g.defaults[f][r] == id) g.hasDefault[f][r] = false;
    return Napi::Boolean::New(env, true);
  }
  return Napi::Boolean::New(env, false);
}

Napi::Value UpdateEndpoint(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::u16string id = IdArg(env, info[0], "updateEndpoint");
  if (info.Length() < 2 || !info[1].IsObject()) ThrowType(env, "updateEndpoint: expected (id, { ... })");
  Napi::Object o = info[1].As<Napi::Object>();
  Endpoint patch;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    Endpoint* e = FindLocked(id);
    if (!e) throw Napi::Error::New(env, "updateEndpoint: no such endpoint");
    // Works on a copy, so a field that fails to parse throws before the stored endpoint has
    // changed at all.
    patch = *e;
  }
  ApplyFields(env, o, patch);  // reads JS outside the lock
  std::lock_guard<std::mutex> lock(g.mu);
  // Looked up again rather than reusing the earlier pointer: while the lock was free the endpoint
  // may have been removed, or the vector may have moved its elements.
  Endpoint* e = FindLocked(id);
  if (!e) throw Napi::Error::New(env, "updateEndpoint: no such endpoint");
  *e = std::move(patch);
  return env.Undefined();
}

Napi::Value GetEndpoint(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::u16string id = IdArg(env, info[0], "getEndpoint");
  Endpoint copy;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    Endpoint* e = FindLocked(id);
    if (!e) return env.Undefined();
    copy = *e;
  }
  return EndpointObject(env, copy);
}

// One of the state's lists as an array: copied under the lock, converted
// outside it.
template <class T, class F>
Napi::Value ListToJs(Napi::Env env, std::vector<T> State::*list, F toJs) {
  std::vector<T> copy;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    copy = g.*list;
  }
  Napi::Array a = Napi::Array::New(env, copy.size());
  for (uint32_t i = 0; i < copy.size(); ++i) a[i] = toJs(env, copy[i]);
  return a;
}

Napi::Value ListEndpoints(const Napi::CallbackInfo& info) {
  return ListToJs(info.Env(), &State::endpoints, EndpointObject);
}

Napi::Value SetDefault(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int flow = ParseName(env, info[0], kFlowNames, "flow");
  int role = ParseName(env, info[1], kRoleNames, "role");
  bool none = info[2].IsNull() || info[2].IsUndefined();
  std::u16string id = none ? std::u16string() : IdArg(env, info[2], "setDefault");
  std::lock_guard<std::mutex> lock(g.mu);
  // The id is not checked against the endpoints. A default naming an unknown one is returned by
  // getDefault, whereas GetDefaultAudioEndpoint answers E_NOTFOUND for it until such an endpoint
  // is added.
  g.hasDefault[flow][role] = !none;
  g.defaults[flow][role] = id;
  return env.Undefined();
}

Napi::Value GetDefault(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  int flow = ParseName(env, info[0], kFlowNames, "flow");
  int role = ParseName(env, info[1], kRoleNames, "role");
  std::lock_guard<std::mutex> lock(g.mu);
  if (!g.hasDefault[flow][role]) return env.Null();
  return Text(env, g.defaults[flow][role]);
}

Napi::Value SetFaults(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsObject()) ThrowType(env, "setFaults: expected an object");
  Napi::Object o = info[0].As<Napi::Object>();
  // Begins with the current switches, so keys that are not given keep their values. The result is
  // stored after the last key was accepted: one unknown name or wrong type throws and leaves all
  // the switches as they were.
  Faults f;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    f = g.faults;
  }
  Napi::Array keys = o.GetPropertyNames();
  for (uint32_t i = 0; i < keys.Length(); ++i) {
    std::string key = keys.Get(i).ToString().Utf8Value();
    Napi::Value v = o.Get(key);
    if (key == "setterResult") {
      if (!v.IsNumber()) ThrowType(env, "setterResult must be a number");
      // Takes the low 32 bits, so both spellings of a code work: 0x80004005 is 2147500037 in
      // JavaScript and becomes -2147467259, which is E_FAIL. getFaults() reports the negative
      // form.
      f.setterResult = static_cast<HRESULT>(v.As<Napi::Number>().Int32Value());
      continue;
    }
    bool known = false;
    for (const auto& bf : kBoolFaults) {
      if (key != bf.name) continue;
      if (!v.IsBoolean()) ThrowType(env, key + " must be a boolean");
      f.*bf.field = v.As<Napi::Boolean>().Value();
      known = true;
    }
    if (!known) ThrowType(env, "setFaults: unknown switch " + key);
  }
  std::lock_guard<std::mutex> lock(g.mu);
  g.faults = f;
  return env.Undefined();
}

Napi::Value GetFaults(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Faults f;
  {
    std::lock_guard<std::mutex> lock(g.mu);
    f = g.faults;
  }
  Napi::Object o = Napi::Object::New(env);
  for (const auto& bf : kBoolFaults) o[bf.name] = f.*bf.field;
  o["setterResult"] = static_cast<double>(f.setterResult);
  return o;
}

// Turns a recorded argument into the matching JavaScript value; UTF-16 units become an array of
// numbers. The empty alternative, used for a null pointer argument, falls through all the tests
// and becomes null.
Napi::Value ArgValue(Napi::Env env, const Arg& a) {
  if (auto* d = std::get_if<double>(&a)) return Napi::Number::New(env, *d);
  if (auto* b = std::get_if<bool>(&a)) return Napi::Boolean::New(env, *b);
  if (auto* s = std::get_if<std::u16string>(&a)) return Napi::String::New(env, *s);
  if (auto* u = std::get_if<Units>(&a)) {
    Napi::Array arr = Napi::Array::New(env, u->size());
    for (uint32_t i = 0; i < u->size(); ++i) arr[i] = static_cast<double>((*u)[i]);
    return arr;
  }
  return env.Null();
}

Napi::Value LogEntryObject(Napi::Env env, const LogEntry& e) {
  Napi::Object o = Napi::Object::New(env);
  o["call"] = e.call;
  Napi::Value endpoint = e.hasEndpoint ? Text(env, e.endpoint) : env.Null();
  o["endpoint"] = endpoint;
  Napi::Array args = Napi::Array::New(env, e.args.size());
  for (uint32_t j = 0; j < e.args.size(); ++j) args[j] = ArgValue(env, e.args[j]);
  o["args"] = args;
  // HRESULTs are signed, so failures appear as negative numbers: E_NOTIMPL (0x80004001) is
  // reported as -2147467263.
  o["hr"] = static_cast<double>(e.hr);
  o["thread"] = static_cast<double>(e.thread);
  o["apartment"] = e.apartment;
  if (e.isSetter) o["id"] = endpoint;
  return o;
}

Napi::Value ReleaseObject(Napi::Env env, const ReleaseEntry& e) {
  Napi::Object o = Napi::Object::New(env);
  o["object"] = e.object;
  o["apartment"] = e.apartment;
  o["thread"] = static_cast<double>(e.thread);
  return o;
}

Napi::Value LogJs(const Napi::CallbackInfo& info) { return ListToJs(info.Env(), &State::log, LogEntryObject); }

Napi::Value Releases(const Napi::CallbackInfo& info) {
  return ListToJs(info.Env(), &State::releases, ReleaseObject);
}

// Both records: a caller that keeps one from growing keeps the other too.
Napi::Value ClearLog(const Napi::CallbackInfo& info) {
  std::lock_guard<std::mutex> lock(g.mu);
  g.log.clear();
  g.releases.clear();
  return info.Env().Undefined();
}

Napi::Value Stats(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  Napi::Object o = Napi::Object::New(env);
  std::lock_guard<std::mutex> lock(g.mu);
  o["enumeratorsCreated"] = g.enumeratorsCreated;
  o["settersCreated"] = g.settersCreated;
  // An atomic read: it exchanges 0 for 0, so the value does not change. The count is not guarded
  // by the mutex held here, as constructors and destructors alter it without that lock.
  o["liveObjects"] = static_cast<double>(InterlockedCompareExchange(&g_liveObjects, 0, 0));
  o["cleanupApartment"] = g.cleanupApartment.empty() ? env.Null() : Napi::String::New(env, g.cleanupApartment);
  return o;
}

Napi::Value Apartment(const Napi::CallbackInfo& info) {
  HRESULT hr;
  const char* name = ApartmentName(&hr);
  if (!name) throw Napi::Error::New(info.Env(), "CoGetApartmentType failed: " + std::to_string(hr));
  return Napi::String::New(info.Env(), name);
}

// The hook's argument exists just to make the registration unique and is not used. Each hook that
// runs overwrites the earlier result, so with several of them the last one to run decides what
// stats() shows.
void RecordApartment(void*) {
  HRESULT hr;
  const char* name = ApartmentName(&hr);
  std::lock_guard<std::mutex> lock(g.mu);
  g.cleanupApartment = name ? name : "CoGetApartmentType failed: " + std::to_string(hr);
}

Napi::Value RecordApartmentAtCleanup(const Napi::CallbackInfo& info) {
  // Node wants each hook's argument unique within an environment.
  static std::atomic<uintptr_t> next{1};
  if (napi_add_env_cleanup_hook(info.Env(), RecordApartment, reinterpret_cast<void*>(next++)) != napi_ok)
    throw Napi::Error::New(info.Env(), "napi_add_env_cleanup_hook failed");
  return info.Env().Undefined();
}

Napi::Value CoInitializeJs(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::string mode = info[0].IsString() ? info[0].As<Napi::String>().Utf8Value() : "";
  if (mode != "sta" && mode != "mta") ThrowType(env, "coInitialize: mode must be 'sta' or 'mta'");
  // The result is returned and not thrown, so tests can see S_FALSE for a repeated call or
  // RPC_E_CHANGED_MODE for the other model. Each successful call, S_FALSE included, needs its own
  // coUninitialize().
  HRESULT hr = CoInitializeEx(nullptr, mode == "sta" ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
  return Napi::Number::New(env, hr);
}

Napi::Value CoUninitializeJs(const Napi::CallbackInfo& info) {
  CoUninitialize();
  return info.Env().Undefined();
}

Napi::Value ThreadId(const Napi::CallbackInfo& info) {
  return Napi::Number::New(info.Env(), GetCurrentThreadId());
}

// Goes through the registry like the product does, so it only reaches this
// module when the registration points here.
Napi::Value ComProbe(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // May fail with RPC_E_CHANGED_MODE on a thread already in the multithreaded apartment. The probe
  // then goes on in that apartment, and the code is reported as init.
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDevice* device = nullptr;
  IAudioEndpointVolume* volume = nullptr;
  float level = 0;
  const char* failed = nullptr;
  HRESULT created = CoCreateInstance(kClsidEnumerator, nullptr, CLSCTX_INPROC_SERVER,
                                     __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&enumerator));
  HRESULT hr = created;
  if (FAILED(hr)) failed = "CoCreateInstance";
  // Each step runs only if no earlier one failed, so the pointer it uses has been set. Without a
  // default endpoint the result has created 0, failed "GetDefaultAudioEndpoint", level null, and
  // hr holding E_NOTFOUND.
  if (!failed && FAILED(hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)))
    failed = "GetDefaultAudioEndpoint";
  if (!failed && FAILED(hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_INPROC_SERVER, nullptr,
                                              reinterpret_cast<void**>(&volume))))
    failed = "Activate";
  if (!failed && FAILED(hr = volume->GetMasterVolumeLevelScalar(&level))) failed = "GetMasterVolumeLevelScalar";
  // The objects are released before CoUninitialize, as the apartment may end there. CoUninitialize
  // itself is called only if the CoInitializeEx above succeeded; otherwise it would undo an
  // initialisation made by someone else.
  if (volume) volume->Release();
  if (device) device->Release();
  if (enumerator) enumerator->Release();
  if (SUCCEEDED(init)) CoUninitialize();

  Napi::Object o = Napi::Object::New(env);
  o["created"] = static_cast<double>(created);
  o["level"] = failed ? env.Null() : Napi::Value(Napi::Number::New(env, static_cast<double>(level)));
  o["failed"] = failed ? Napi::Value(Napi::String::New(env, failed)) : env.Null();
  o["hr"] = static_cast<double>(hr);
  o["init"] = static_cast<double>(init);
  return o;
}

// Item, GetId and OpenPropertyStore on each active render endpoint, through
// the registry like the product.
Napi::Value ComWalk(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  struct Step {
    HRESULT item;
    bool called;  // GetId and OpenPropertyStore, made when Item gave a device
    HRESULT getId, store;
    std::u16string id;
  };
  // Results are gathered in plain C++ values and turned into JavaScript after the COM work is
  // over. An exception from Napi in the middle of the walk would skip the Release and
  // CoUninitialize calls.
  std::vector<Step> steps;
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IMMDeviceEnumerator* enumerator = nullptr;
  IMMDeviceCollection* collection = nullptr;
  UINT count = 0;
  HRESULT hr = CoCreateInstance(kClsidEnumerator, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator));
  if (SUCCEEDED(hr)) hr = enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection);
  if (SUCCEEDED(hr)) hr = collection->GetCount(&count);
  // hr covers the collection alone. A failure for a single item goes into its step and the walk
  // continues: with three endpoints and an item fault on the second, entries 0 and 2 are complete
  // and entry 1 has the error with null for the rest.
  for (UINT i = 0; SUCCEEDED(hr) && i < count; ++i) {
    Step s{};
    IMMDevice* device = nullptr;
    s.item = collection->Item(i, &device);
    if (device) {
      s.called = true;
      LPWSTR id = nullptr;
      s.getId = device->GetId(&id);
      if (id) s.id = FromWide(id);
      // Also reached when GetId failed and id is null, which CoTaskMemFree accepts. The step's id
      // is then an empty string, while null is kept for a device that was not obtained.
      CoTaskMemFree(id);
      IPropertyStore* store = nullptr;
      s.store = device->OpenPropertyStore(STGM_READ, &store);
      if (store) store->Release();
      device->Release();
    }
    steps.push_back(s);
  }
  if (collection) collection->Release();
  if (enumerator) enumerator->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  // Thrown only here, after the references and the apartment have been given back.
  if (FAILED(hr)) throw Napi::Error::New(env, "comWalk: the collection failed: " + std::to_string(hr));

  Napi::Array a = Napi::Array::New(env, steps.size());
  for (uint32_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    Napi::Object o = Napi::Object::New(env);
    o["item"] = static_cast<double>(s.item);
    o["getId"] = s.called ? Napi::Value(Napi::Number::New(env, s.getId)) : env.Null();
    o["id"] = s.called ? Text(env, s.id) : env.Null();
    o["openPropertyStore"] = s.called ? Napi::Value(Napi::Number::New(env, s.store)) : env.Null();
    a[i] = o;
  }
  return a;
}

Napi::Value ComSetDefault(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  std::u16string id = IdArg(env, info[0], "comSetDefault");
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IDefaultEndpointSetter* setter = nullptr;
  HRESULT created = CoCreateInstance(kClsidSetter, nullptr, CLSCTX_ALL, __uuidof(IDefaultEndpointSetter),
                                     reinterpret_cast<void**>(&setter));
  // Reports the creation error as hr if there is no setter to call, so hr tells the overall
  // outcome and created tells whether the call was reached.
  HRESULT hr = created;
  if (setter) {
    hr = setter->SetDefaultEndpoint(reinterpret_cast<LPCWSTR>(id.c_str()), eConsole);
    setter->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  Napi::Object o = Napi::Object::New(env);
  o["created"] = static_cast<double>(created);
  o["hr"] = static_cast<double>(hr);
  return o;
}

// Runs for each environment that loads the module. Each gets its own exports object, but the
// functions work on the same g, so a worker and the main thread see and change one simulated
// machine.
Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports["reset"] = Napi::Function::New(env, Reset);
  exports["addEndpoint"] = Napi::Function::New(env, AddEndpoint);
  exports["removeEndpoint"] = Napi::Function::New(env, RemoveEndpoint);
  exports["updateEndpoint"] = Napi::Function::New(env, UpdateEndpoint);
  exports["getEndpoint"] = Napi::Function::New(env, GetEndpoint);
  exports["listEndpoints"] = Napi::Function::New(env, ListEndpoints);
  exports["setDefault"] = Napi::Function::New(env, SetDefault);
  exports["getDefault"] = Napi::Function::New(env, GetDefault);
  exports["setFaults"] = Napi::Function::New(env, SetFaults);
  exports["getFaults"] = Napi::Function::New(env, GetFaults);
  exports["log"] = Napi::Function::New(env, LogJs);
  exports["clearLog"] = Napi::Function::New(env, ClearLog);
  exports["releases"] = Napi::Function::New(env, Releases);
  exports["stats"] = Napi::Function::New(env, Stats);
  exports["apartment"] = Napi::Function::New(env, Apartment);
  exports["coInitialize"] = Napi::Function::New(env, CoInitializeJs);
  exports["coUninitialize"] = Napi::Function::New(env, CoUninitializeJs);
  exports["threadId"] = Napi::Function::New(env, ThreadId);
  exports["recordApartmentAtCleanup"] = Napi::Function::New(env, RecordApartmentAtCleanup);
  exports["comProbe"] = Napi::Function::New(env, ComProbe);
  exports["comWalk"] = Napi::Function::New(env, ComWalk);
  exports["comSetDefault"] = Napi::Function::New(env, ComSetDefault);
  return exports;
}

}  // namespace

#include "node_exe_hook.h"

NODE_API_MODULE(standin_audio, Init)
