// Functions of a library opened with dlopen, each looked up by name and typed by the
// library's own declaration (decltype of it), so a call cannot drift from the header the
// build saw.
#pragma once

#include <dlfcn.h>

namespace platform {

// Sets `function` to the symbol `name` of `handle`; false when the library has none.
template <typename Function>
bool look_up(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

}  // namespace platform
