/*
 * CGRect is a plain value rectangle. A UIView holds its subviews strongly and its superview
 * weakly, so a parent keeps its children alive but not the reverse. UIWindow is a view that starts
 * hidden and owns its root view controller. UIScreen reports one fixed main-screen size.
 */
#pragma once
// Views, view controllers, windows and the screen: only what the host and the runtime rely on
// (frames, the view tree, the key window). Nothing is drawn.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIResponder.h"

struct CGRect {
  double x = 0, y = 0, width = 0, height = 0;
  // The defaulted comparison compares all four fields.
  bool operator==(const CGRect&) const = default;
};

// The flags are bits 1 and 4, so masks combine with | and layout tests each with &.
enum UIViewAutoresizing : unsigned {
  UIViewAutoresizingNone = 0,
  UIViewAutoresizingFlexibleWidth = 1 << 1,
  UIViewAutoresizingFlexibleHeight = 1 << 4,
};

// enable_shared_from_this is needed because addSubview records the parent through
// weak_from_this(). A parent not owned by a shared_ptr records an empty weak pointer, so
// superview() is null and removeFromSuperview does nothing.
class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
 public:
  explicit UIView(CGRect frame = {}) : frame_(frame) {}

  CGRect frame() const { return frame_; }
  void setFrame(CGRect frame);
  // Always at origin 0,0 with the frame's size, so a child sized to it fills the view.
  CGRect bounds() const { return {0, 0, frame_.width, frame_.height}; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  // A name for the trace ("RootView", "BootSplash").
  const std::string& accessibilityIdentifier() const { return identifier_; }
  void setAccessibilityIdentifier(std::string id) { identifier_ = std::move(id); }

  void addSubview(const std::shared_ptr<UIView>& view);
  void removeFromSuperview();
  std::shared_ptr<UIView> superview() const { return superview_.lock(); }

 private:
  void layoutSubviewsForNewSize(CGRect old);

  CGRect frame_;
  unsigned autoresizingMask_ = UIViewAutoresizingNone;
  bool hidden_ = false;
  std::string identifier_;
  // Strong children and a weak parent, so there is no ownership cycle.
  std::vector<std::shared_ptr<UIView>> subviews_;
  std::weak_ptr<UIView> superview_;
};

class UIViewController : public UIResponder {
 public:
  std::shared_ptr<UIView> view() const { return view_; }
  void setView(std::shared_ptr<UIView> view) { view_ = std::move(view); }

 private:
  std::shared_ptr<UIView> view_;
};

class UIScreen {
 public:
  static UIScreen& mainScreen();
  CGRect bounds() const { return bounds_; }

 private:
  // A fixed 390x844 size; this is what main-screen bounds always return.
  CGRect bounds_{0, 0, 390, 844};
};

class UIWindow : public UIView {
 public:
  // Windows start hidden and are shown only by makeKeyAndVisible.
  explicit UIWindow(CGRect frame) : UIView(frame) { setHidden(true); }

  std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
  // Puts the controller's view into the window, as large as the window.
  void setRootViewController(std::shared_ptr<UIViewController> controller);
  void makeKeyAndVisible();
  bool isKeyWindow() const { return key_; }

 private:
  std::shared_ptr<UIViewController> rootViewController_;
  bool key_ = false;
};
