#pragma once
// The base of native-module classes. A module class exports methods to scripts:
//
//   // Header
//   class BadgeModule : public NativeModule {
//     QIRO_MODULE(BadgeModule, NativeModule);  // members after it are public
//     void setBadgeCount(NSInteger count);
//     void isBrowserAvailableResolver_isBrowserAvailableRejecter(PromiseResolveBlock resolve,
//                                                                PromiseRejectBlock reject);
//   };
//   // Its .cpp: the export table, in declaration order, and the registration.
//   QIRO_EXPORT_METHODS(BadgeModule,
//       QIRO_EXPORT_METHOD("", "setBadgeCount:(NSInteger)count", false, setBadgeCount),
//       QIRO_EXPORT_METHOD("isBrowserAvailable",
//           "isBrowserAvailableResolver:(PromiseResolveBlock)resolve "
//           "isBrowserAvailableRejecter:(PromiseRejectBlock)reject",
//           false, isBrowserAvailableResolver_isBrowserAvailableRejecter))
//   QIRO_EXPORT_MODULE(BadgeModule)
//
// A class inherits the exports of the base named in QIRO_MODULE (ahead of its own). The method
// text, the C++ signature and the member's name are checked against each other when the class is
// registered; a mismatch stops the process at start-up.
//
// The runtime makes one instance per class, by plain construction, on first need; it then fills in
// bridge(). Asynchronous and promise methods run on methodQueue() one at a time in call order;
// synchronous ones run at once on the calling script thread.

#include <memory>
#include <span>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/runtime/modules/ExportedMethod.h"
#include "platform/runtime/modules/MethodBinder.h"
#include "platform/runtime/modules/ModuleHost.h"

class Bridge;

class NativeModule {
 public:
  using ExportSelf = NativeModule;
  using ExportBase = NativeModule;
  static std::span<const ExportedMethod> ownExports() { return {}; }
  // The name scripts see; empty: the class name less an "RCT" or "RK" prefix.
  static std::string moduleName() { return {}; }

  NativeModule() = default;
  virtual ~NativeModule();
  NativeModule(const NativeModule&) = delete;
  NativeModule& operator=(const NativeModule&) = delete;

  // The queue the asynchronous and promise methods run on; none: a serial queue of the module's
  // own, named after it. Asked once, when the instance is made.
  virtual DispatchQueue* methodQueue() { return nullptr; }

  // The bridge of the runtime that made this instance; none when empty or gone.
  std::shared_ptr<Bridge> bridge() const { return bridge_.lock(); }

  // Called by the runtime once, right after construction, before the instance is shared.
  void attach(std::weak_ptr<Bridge> bridge, std::weak_ptr<ModuleHost> host);

 protected:
  // The runtime that made this instance; none when gone (or made outside a runtime).
  std::shared_ptr<ModuleHost> host() const { return host_.lock(); }

 private:
  std::weak_ptr<Bridge> bridge_;
  std::weak_ptr<ModuleHost> host_;
};

// In a module class's body: declares its export table and names the class it inherits exports
// from. Leaves the class's access at public.
#define QIRO_MODULE(ClassName, BaseName) \
 public:                                 \
  using ExportSelf = ClassName;          \
  using ExportBase = BaseName;           \
  static std::span<const ExportedMethod> ownExports()

// In the class's .cpp: the export table, one QIRO_EXPORT_METHOD per method.
#define QIRO_EXPORT_METHODS(ClassName, ...)                     \
  std::span<const ExportedMethod> ClassName::ownExports() {     \
    using Self = ClassName;                                     \
    static constexpr auto table = makeExportTable(__VA_ARGS__); \
    return table;                                               \
  }

// One record: script name (may be empty), method text, synchronous flag, and the member function.
#define QIRO_EXPORT_METHOD(scriptName, methodText, synchronous, function)                     \
  ExportedMethod {                                                                            \
    ExportRecord{scriptName, methodText, synchronous}, bindMethod<&Self::function>(#function) \
  }
