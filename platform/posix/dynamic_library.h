// Functions of a library opened with dlopen, each looked up by name and typed by the
// library's own declaration (decltype of it), so a call cannot drift from the header the
// build saw.
#pragma once

#include <dlfcn.h>

#include <string>

namespace platform {

// Sets `function` to the symbol `name` of `handle`; false when the library has none.
template <typename Function>
bool look_up(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// The functions of the library `name`, set by `look_up_all(handle, functions)`; their
// `loaded` says whether the library opened and had them all (if not, it is closed again).
template <typename Functions, typename LookUpAll>
Functions load_library(const std::string& name, LookUpAll look_up_all) {
  Functions functions;
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return functions;
  functions.loaded = look_up_all(handle, functions);
  if (!functions.loaded) dlclose(handle);
  return functions;
}

}  // namespace platform
