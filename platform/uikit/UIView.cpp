/*
 * Keeps the view tree and resizes it. A frame change grows or shrinks each direct subview by the
 * same amount, in the directions its autoresizing mask allows, and recurses through their
 * setFrame. A window puts its root controller's view in as a subview the size of its bounds.
 */
#include "platform/uikit/UIView.h"

#include <algorithm>

#include "platform/foundation/Trace.h"

void UIView::setFrame(CGRect frame) {
  CGRect old = frame_;
  frame_ = frame;
  layoutSubviewsForNewSize(old);
}

void UIView::layoutSubviewsForNewSize(CGRect old) {
  // Only width and height change; x and y stay. Example: the parent goes from 390x844 to 400x800,
  // so dw=10 and dh=-44, and a child of 100x50 with only the flexible-width flag becomes 110x50.
  double dw = frame_.width - old.width, dh = frame_.height - old.height;
  if (dw == 0 && dh == 0) return;
  for (auto& child : subviews_) {
    CGRect f = child->frame();
    if (child->autoresizingMask() & UIViewAutoresizingFlexibleWidth) f.width += dw;
    if (child->autoresizingMask() & UIViewAutoresizingFlexibleHeight) f.height += dh;
    child->setFrame(f);
  }
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
  // A null view or the view itself is ignored. A view is first removed from its old parent, so it
  // is never in two subview lists, and re-adding it moves it to the end.
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  view->superview_ = weak_from_this();
  subviews_.push_back(view);
}

void UIView::removeFromSuperview() {
  auto parent = superview_.lock();
  if (!parent) return;
  auto self = this;
  // Matching is by raw pointer against this view.
  std::erase_if(parent->subviews_, [self](const auto& v) { return v.get() == self; });
  superview_.reset();
}

UIScreen& UIScreen::mainScreen() {
  static UIScreen screen;
  return screen;
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
  // The old root view leaves the window before the new controller takes its place.
  if (rootViewController_ && rootViewController_->view())
    rootViewController_->view()->removeFromSuperview();
  rootViewController_ = std::move(controller);
  if (rootViewController_ && rootViewController_->view()) {
    auto view = rootViewController_->view();
    // Sized to the window's bounds before being added.
    view->setFrame(bounds());
    addSubview(view);
  }
}

void UIWindow::makeKeyAndVisible() {
  key_ = true;
  setHidden(false);
  auto b = bounds();
  Trace::line("UIWindow", "makeKeyAndVisible (" + std::to_string(static_cast<int>(b.width)) + "x" +
                              std::to_string(static_cast<int>(b.height)) + ", key, visible)");
}
