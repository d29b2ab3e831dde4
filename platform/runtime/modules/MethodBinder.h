/*
 * Member takes a member-function pointer apart into its class, its result and its parameter types
 * with references and cv removed; the const and noexcept forms reuse the plain case. bind<F> fills
 * a tuple of those parameters from the script arguments, takes the promise blocks from
 * PromiseBlocks, and returns a closure that later calls F on the module cast to its class.
 * bindMethod<F> packs the types, whether a value is returned, and bind<F> into a constexpr
 * MethodBinding. It refuses at compile time a member of a non-module class or a result other than
 * void or Value.
 */
#pragma once
// Binds an exported record to a member function: bindMethod<&Class::member>("member") is a
// constant MethodBinding whose parameter types come from the member's signature and whose bind
// function converts script arguments into those parameters.

#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/runtime/modules/ArgumentConversion.h"
#include "platform/runtime/modules/ExportedMethod.h"

namespace module_binding {

template <class F>
struct Member;

template <class C, class R, class... A>
struct Member<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Arguments = std::tuple<std::remove_cvref_t<A>...>;
  // Each parameter's ParameterType comes from Argument<T>::type, in declaration order, which is
  // the order checkModuleClass compares against the method text.
  static constexpr std::array<ParameterType, sizeof...(A)> parameterTypes{
      Argument<std::remove_cvref_t<A>>::type...};
};
template <class C, class R, class... A>
struct Member<R (C::*)(A...) const> : Member<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct Member<R (C::*)(A...) noexcept> : Member<R (C::*)(A...)> {};
template <class C, class R, class... A>
struct Member<R (C::*)(A...) const noexcept> : Member<R (C::*)(A...)> {};

template <class T>
void fill(T& slot, const CallSite& site, std::size_t parameter, const ScriptArguments& arguments,
          std::size_t& next, PromiseBlocks& blocks) {
  // Blocks are moved out, so each fills at most one slot. Only converted parameters advance next:
  // for (NSString *, resolve, reject) the string reads script argument 0.
  if constexpr (std::is_same_v<T, PromiseResolveBlock>) {
    slot = std::move(blocks.resolve);
  } else if constexpr (std::is_same_v<T, PromiseRejectBlock>) {
    slot = std::move(blocks.reject);
  } else {
    slot = Argument<T>::convert(arguments, ArgumentPosition{site, parameter, next++});
  }
}

template <auto F>
BoundCall bind(const CallSite& site, const ScriptArguments& arguments, PromiseBlocks& blocks) {
  using M = Member<decltype(F)>;
  typename M::Arguments values;
  std::size_t next = 0;
  std::size_t parameter = 0;
  // The comma fold runs left to right, so parameter and next count up in declaration order. A
  // conversion that throws ArgumentError leaves bind before any closure is made.
  std::apply([&](auto&... slot) { (fill(slot, site, parameter++, arguments, next, blocks), ...); },
             values);
  return [values = std::move(values)](NativeModule& module) mutable -> Value {
    // The cast assumes the module is an instance of the class F belongs to.
    auto& self = static_cast<typename M::Class&>(module);
    return std::apply(
        [&](auto&... value) -> Value {
          if constexpr (std::is_void_v<typename M::Result>) {
            (self.*F)(std::move(value)...);
            return Value();
          } else {
            return (self.*F)(std::move(value)...);
          }
        },
        values);
  };
}

}  // namespace module_binding

template <auto F>
constexpr MethodBinding bindMethod(std::string_view functionName) {
  using M = module_binding::Member<decltype(F)>;
  static_assert(std::is_base_of_v<NativeModule, typename M::Class>,
                "an exported method is a member of a NativeModule class");
  static_assert(std::is_void_v<typename M::Result> || std::is_same_v<typename M::Result, Value>,
                "an exported method returns void, or Value when synchronous");
  return MethodBinding{functionName, std::span<const ParameterType>(M::parameterTypes),
                       !std::is_void_v<typename M::Result>, &module_binding::bind<F>};
}
