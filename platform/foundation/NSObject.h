#pragma once
// The root of the platform's classes that are made by name (see uikit/ClassRegistry.h).

class NSObject {
 public:
  virtual ~NSObject() = default;
};
