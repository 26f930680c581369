// FunctionRef: a callable handed to a function for the length of its call, as two pointers.
// Where std::function would copy the callable to the heap and bring its type-erased manager
// and its empty-call exception, this calls through one pointer; it never owns what it calls,
// so it must not outlive the callable it was made from (a parameter, never a member).
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace sfx {

template <typename Signature>
class FunctionRef;

template <typename Result, typename... Args>
class FunctionRef<Result(Args...)> {
 public:
  template <typename Callable>
  requires(!std::is_same_v<std::remove_cvref_t<Callable>, FunctionRef> &&
           std::is_invocable_r_v<Result, Callable&, Args...>)
      FunctionRef(Callable&& callable)  // implicit: a lambda is passed where one is asked for
      : m_callable(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        m_call([](void* c, Args... args) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(c))(std::forward<Args>(args)...);
        }) {}

  Result operator()(Args... args) const { return m_call(m_callable, std::forward<Args>(args)...); }

 private:
  void* m_callable;
  Result (*m_call)(void*, Args...);
};

}  // namespace sfx
