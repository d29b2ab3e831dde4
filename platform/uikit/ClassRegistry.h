#pragma once
// Classes known by name. A class registers itself when it is loaded (a registrar with static
// storage duration in its own .cpp: QIRO_REGISTER_CLASS), so that the main loop can make its
// delegate from a class name.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

class Class {
 public:
  using Factory = std::function<std::shared_ptr<NSObject>()>;

  Class(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}
  const std::string& name() const { return name_; }
  // A new instance made by plain construction (init).
  std::shared_ptr<NSObject> makeInstance() const { return factory_(); }

 private:
  std::string name_;
  Factory factory_;
};

class ClassRegistry {
 public:
  // Registers a class under name; a second registration of the same name is a programming error.
  static const Class& registerClass(std::string name, Class::Factory factory);
  static const Class* classNamed(const std::string& name);
};

inline std::string NSStringFromClass(const Class& cls) {
  return cls.name();
}
inline const Class* NSClassFromString(const std::string& name) {
  return ClassRegistry::classNamed(name);
}

// In the class: `static const Class& class_();`. In its .cpp: QIRO_REGISTER_CLASS(Name).
#define QIRO_REGISTER_CLASS(Name)                                                     \
  const Class& Name::class_() {                                                       \
    static const Class& cls =                                                         \
        ClassRegistry::registerClass(#Name, [] { return std::make_shared<Name>(); }); \
    return cls;                                                                       \
  }                                                                                   \
  namespace {                                                                         \
  [[maybe_unused]] const Class& qiroClassRegistrar_##Name = Name::class_();           \
  }
