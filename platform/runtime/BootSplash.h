#pragma once
// The launch splash: a storyboard's initial view laid over the root view until the script hides it
// or the script fails to load.

#include <memory>
#include <string>

#include "platform/runtime/modules/NativeModule.h"

class UIView;

class BootSplash : public NativeModule {
  QIRO_MODULE(BootSplash, NativeModule);

  static std::string moduleName() { return ""; }
  // The splash belongs to the main thread.
  DispatchQueue* methodQueue() override { return &DispatchQueue::main(); }
  // Exported: hides the splash and resolves with no value.
  void hide_reject(PromiseResolveBlock resolve, PromiseRejectBlock reject);

  // Loads the storyboard of that name from the main bundle and lays its initial view over the whole
  // of rootView, resizing with it. A storyboard that cannot be loaded shows nothing and says why on
  // standard error.
  static void initWithStoryboard_rootView(const std::string& storyboardName,
                                          const std::shared_ptr<UIView>& rootView);
  // Hides and removes the splash; nothing when none is shown. Main thread.
  static void hideSplash(const std::string& reason);
  static std::shared_ptr<UIView> splashView();
  // How many times the show operation ran in this process.
  static int showCount();
};
