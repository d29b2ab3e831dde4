/*
 * Runs the application loop with AppDelegate as its delegate, then exits with the loop's status.
 */
#include <cstdlib>

#include "app/AppDelegate.h"
#include "platform/system/UIApplicationMain.h"

int main(int argc, char* argv[]) {
  std::exit(UIApplicationMain(argc, argv, std::nullopt, NSStringFromClass(AppDelegate::class_())));
}
