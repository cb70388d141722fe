// FunctionRef: a callable borrowed for the length of one call, without copying it or
// allocating (the probe's slot readers and decisions are lambdas of their caller).
#pragma once

#include <type_traits>
#include <utility>

namespace studentfile {

// A callable borrowed for the length of one call: it must outlive the FunctionRef.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
           std::is_invocable_r_v<R, F&, Args...>)
      // Implicit: it is used as a parameter type. The requires-clause keeps it from standing
      // in for the copy and move constructors, which the forwarding-reference check does
      // not see.
      // NOLINTNEXTLINE(google-explicit-constructor,bugprone-forwarding-reference-overload)
      FunctionRef(F&& f)
      : target_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* target, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(target))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

 private:
  void* target_;
  R (*call_)(void*, Args...);
};

}  // namespace studentfile
