// Binding of C++ member functions and plain functions to Lua: a C closure whose single upvalue is a full
// userdata holding the object and the member-function pointer (or only the function pointer). One adapter
// template serves every shape; arguments are converted by their C++ type from the Lua arguments 1..n, and the
// result is pushed by its type. A "raw" target, int (lua_State*), reads and pushes its own values and returns
// the number of results, so it may also end with `return lua_yield(L, n)`.
//
//   LuaPushBoundMember(L, &window, &TWindow::SetText);   // leaves the closure on the stack
//   LuaSetGlobalMember(L, "SetText", &window, &TWindow::SetText);
//   LuaSetGlobalFunction(L, "DebugOut", &DebugOut);
#pragma once

#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/runtime/lua_object.h"
#include "core/runtime/lua_sandbox.h"
#include "core/runtime/str.h"

namespace QB50 {

// A Lua number truncated toward zero to an int. Out-of-range values clamp and NaN gives 0, where a plain cast
// would be undefined.
inline int LuaNumberToInt(lua_Number n) {
  if (std::isnan(n)) return 0;
  if (n >= static_cast<lua_Number>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (n <= static_cast<lua_Number>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(n);
}

// Conversion of one Lua argument to the parameter type T (const and reference removed).
template <class T>
struct TLuaArg;

template <>
struct TLuaArg<int> {
  static int Get(lua_State* L, int index) { return LuaNumberToInt(lua_tonumber(L, index)); }
};
template <>
struct TLuaArg<unsigned> {
  static unsigned Get(lua_State* L, int index) { return static_cast<unsigned>(LuaNumberToInt(lua_tonumber(L, index))); }
};
template <>
struct TLuaArg<bool> {
  static bool Get(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }
};
template <>
struct TLuaArg<float> {
  static float Get(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }
};
template <>
struct TLuaArg<double> {
  static double Get(lua_State* L, int index) { return static_cast<double>(lua_tonumber(L, index)); }
};
// The longest text a script hands the engine in one argument. Engine calls keep what they are given (a player
// name, a preference, a label); a script must not make them store hundreds of megabytes.
constexpr std::size_t kLuaTextArgBytes = 64 * 1024;

// A longer text is cut there (at a character boundary) with a warning.
str LuaBoundedText(lua_State* L, int index);

// A missing argument or one that is neither string nor number reads as the empty string.
template <>
struct TLuaArg<str> {
  static str Get(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TSTRING && lua_objlen(L, index) > kLuaTextArgBytes) return LuaBoundedText(L, index);
    return LuaToStr(L, index);
  }
};

// A table argument: held by the script host until its next entry (null in a state without a host).
template <>
struct TLuaArg<TLuaTable*> {
  static TLuaTable* Get(lua_State* L, int index) { return LuaTableArg(L, index); }
};

// Pushing one result of type T; returns the number of Lua values pushed.
template <class T>
struct TLuaResult;

template <>
struct TLuaResult<bool> {
  static int Push(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); return 1; }
};
template <>
struct TLuaResult<int> {
  static int Push(lua_State* L, int v) { lua_pushnumber(L, static_cast<lua_Number>(v)); return 1; }
};
template <>
struct TLuaResult<unsigned> {
  static int Push(lua_State* L, unsigned v) { lua_pushnumber(L, static_cast<lua_Number>(v)); return 1; }
};
template <>
struct TLuaResult<float> {
  static int Push(lua_State* L, float v) { lua_pushnumber(L, static_cast<lua_Number>(v)); return 1; }
};
template <>
struct TLuaResult<double> {
  static int Push(lua_State* L, double v) { lua_pushnumber(L, static_cast<lua_Number>(v)); return 1; }
};
template <>
struct TLuaResult<str> {
  static int Push(lua_State* L, const str& v) { LuaPushStr(L, v); return 1; }
};

// What a member-function pointer type is made of.
template <class M>
struct TLuaMemberTraits;

template <class T, class R, class... A>
struct TLuaMemberTraits<R (T::*)(A...)> {
  using Class = T;
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};
template <class T, class R, class... A>
struct TLuaMemberTraits<R (T::*)(A...) const> {
  using Class = const T;
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

// The upvalue's contents: the object and the member function to call on it.
template <class M>
struct TLuaBoundMember {
  typename TLuaMemberTraits<M>::Class* object;
  M method;
};

// What a plain function pointer type is made of.
template <class F>
struct TLuaFunctionTraits;

template <class R, class... A>
struct TLuaFunctionTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

// The upvalue's contents for a plain function.
template <class F>
struct TLuaBoundFunction {
  F function;
};

namespace lua_bind_detail {

// The target takes the Lua state alone and returns its own result count.
template <class Args, class R>
constexpr bool kIsRaw = std::is_same_v<Args, std::tuple<lua_State*>> && std::is_same_v<R, int>;

// Converts the arguments in order, 1 to n, calls target with them and pushes its result.
template <class Args, class R, class Target, std::size_t... I>
int Invoke(lua_State* L, Target&& target, std::index_sequence<I...>) {
  // The engine's time does not count against the script's time limit.
  TLuaEngineCall engine(L);
  if constexpr (kIsRaw<Args, std::remove_cvref_t<R>>) {
    return target(L);
  } else {
    // Braced initialisation converts the arguments in order, 1 to n.
    Args args{TLuaArg<std::tuple_element_t<I, Args>>::Get(L, static_cast<int>(I) + 1)...};
    if constexpr (std::is_void_v<R>) {
      target(std::get<I>(args)...);
      return 0;
    } else {
      return TLuaResult<std::remove_cvref_t<R>>::Push(L, target(std::get<I>(args)...));
    }
  }
}

}  // namespace lua_bind_detail

// The C closure body shared by every bound member of type M.
template <class M>
int LuaBoundMemberAdapter(lua_State* L) {
  auto* bound = static_cast<TLuaBoundMember<M>*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (bound == nullptr || bound->object == nullptr) return 0;
  using Traits = TLuaMemberTraits<M>;
  using Args = typename Traits::Args;
  constexpr std::size_t n = std::tuple_size_v<Args>;
  return lua_bind_detail::Invoke<Args, typename Traits::Result>(
      L, [bound](auto&&... a) -> decltype(auto) { return (bound->object->*bound->method)(a...); },
      std::make_index_sequence<n>{});
}

// The C closure body shared by every bound plain function of type F.
template <class F>
int LuaBoundFunctionAdapter(lua_State* L) {
  auto* bound = static_cast<TLuaBoundFunction<F>*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (bound == nullptr || bound->function == nullptr) return 0;
  using Traits = TLuaFunctionTraits<F>;
  using Args = typename Traits::Args;
  constexpr std::size_t n = std::tuple_size_v<Args>;
  return lua_bind_detail::Invoke<Args, typename Traits::Result>(
      L, [bound](auto&&... a) -> decltype(auto) { return bound->function(a...); },
      std::make_index_sequence<n>{});
}

// Pushes a closure that calls method on object. The object must outlive every call of the closure.
template <class M>
void LuaPushBoundMember(lua_State* L, typename TLuaMemberTraits<M>::Class* object, M method) {
  static_assert(std::is_trivially_destructible_v<TLuaBoundMember<M>>, "the userdata has no __gc");
  void* block = lua_newuserdata(L, sizeof(TLuaBoundMember<M>));
  new (block) TLuaBoundMember<M>{object, method};
  lua_pushcclosure(L, &LuaBoundMemberAdapter<M>, 1);
}

// Binds method on object to the Lua global name.
template <class M>
void LuaSetGlobalMember(lua_State* L, const char* name, typename TLuaMemberTraits<M>::Class* object, M method) {
  LuaPushBoundMember(L, object, method);
  lua_setglobal(L, name);
}

// Pushes a closure that calls the plain function.
template <class F>
void LuaPushBoundFunction(lua_State* L, F function) {
  void* block = lua_newuserdata(L, sizeof(TLuaBoundFunction<F>));
  new (block) TLuaBoundFunction<F>{function};
  lua_pushcclosure(L, &LuaBoundFunctionAdapter<F>, 1);
}

// Binds the plain function to the Lua global name.
template <class F>
void LuaSetGlobalFunction(lua_State* L, const char* name, F function) {
  LuaPushBoundFunction(L, function);
  lua_setglobal(L, name);
}

}  // namespace QB50
