// The coroutine support the routines use, from whichever header the standard library has:
// <coroutine> (C++20 libraries) or <experimental/coroutine> (older libc++, as in the browser
// toolchain). Code names the types as engine::coro::coroutine_handle and so on.
#pragma once

#if __has_include(<coroutine>)
#include <coroutine>
namespace engine::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace engine::coro
#else
#include <experimental/coroutine>
namespace engine::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace engine::coro
#endif
