// Preloaded ahead of apitrace's GLX wrapper into the viewer the trace scripts run: GLFW 3.4 opens
// libGLX.so.0 where GLFW 3.3 opened libGL.so.1, and the wrapper stands in for libGL.so.1 alone, so
// GLFW's request is made for libGL.so.1, which the wrapper answers with itself.
#include <dlfcn.h>

#include <cstring>

// Every other request goes on unchanged. The next dlopen is the wrapper's, as the scripts preload
// it right after this library; it sees this library as the caller, which changes nothing for it
// (it declines only requests made by GL's own libraries, and those never name libGL.so.1).
extern "C" void* dlopen(const char* file, int flags) noexcept {
  using Open = void* (*)(const char*, int);
  static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
  if (file != nullptr && std::strcmp(file, "libGLX.so.0") == 0) {
    file = "libGL.so.1";
  }
  return next(file, flags);
}
