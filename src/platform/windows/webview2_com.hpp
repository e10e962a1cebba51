#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>

// COM plumbing for the WebView2 engine. mingw-w64 links `__uuidof` only for
// interfaces declared to it one by one, and its WRL lacks the classes that
// implement interfaces, so interfaces are asked for by the IID_ constants the
// SDK's header defines and the callbacks are implemented here.
namespace hourloom::win32 {

// One counted reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  Com(Com&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  Com& operator=(Com other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~Com() { reset(); }

  // Takes a reference the caller already holds (an out parameter's).
  static Com adopt(T* pointer) {
    Com com;
    com.pointer_ = pointer;
    return com;
  }
  // Adds a reference of its own (an argument lent to a callback).
  static Com share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }

  void reset() {
    if (pointer_ != nullptr) std::exchange(pointer_, nullptr)->Release();
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For out parameters; drops what was held first.
  T** put() {
    reset();
    return &pointer_;
  }

  // The same object's interface `U`, empty when the object lacks it (an
  // older runtime than the header).
  template <class U>
  Com<U> query(REFIID iid) const {
    U* other = nullptr;
    if (pointer_ == nullptr || FAILED(pointer_->QueryInterface(iid, reinterpret_cast<void**>(&other)))) return {};
    return Com<U>::adopt(other);
  }

 private:
  T* pointer_ = nullptr;
};

namespace detail {
template <class Method>
struct InvokeOf;
template <class Interface, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using Function = std::function<HRESULT(Args...)>;

  // The handler interfaces all have this shape: IUnknown and one Invoke.
  // COM objects end in their own Release, never through a base pointer's
  // delete, so the interfaces have no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
  class Handler final : public Interface {
   public:
    Handler(REFIID iid, Function function) : iid_(iid), function_(std::move(function)) {}
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      if (object == nullptr) return E_POINTER;
      if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
      }
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --references_;
      if (left == 0) delete this;
      return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

   private:
    ~Handler() = default;
    const IID iid_;
    Function function_;
    std::atomic<ULONG> references_{1};
  };
#pragma GCC diagnostic pop
};
}  // namespace detail

// A callback object for a WebView2 handler interface, e.g.
// handler<ICoreWebView2WebMessageReceivedEventHandler>(IID_..., [](ICoreWebView2*, Args*) { ... }).
template <class Interface, class Function>
Com<Interface> handler(REFIID iid, Function&& function) {
  using Invoke = detail::InvokeOf<decltype(&Interface::Invoke)>;
  return Com<Interface>::adopt(new typename Invoke::Handler(iid, typename Invoke::Function(std::forward<Function>(function))));
}

// A string the callee allocated with CoTaskMemAlloc.
class CoTaskString {
 public:
  CoTaskString() = default;
  CoTaskString(const CoTaskString&) = delete;
  CoTaskString& operator=(const CoTaskString&) = delete;
  ~CoTaskString() { CoTaskMemFree(text_); }
  LPWSTR* put() { return &text_; }
  const wchar_t* get() const { return text_; }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace hourloom::win32
