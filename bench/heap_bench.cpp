// Heap traffic per frame: each operator new and delete made by the program's own code, told apart
// from the driver's, and each malloc of the whole process, over steady viewer frames and bare frames.
// The counting allocator here replaces the global one for the process. Prints one JSON line.
#include <GLFW/glfw3.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <new>

#include "app/scene.h"
#include "bench/bench_common.h"
#include "math/matrix_stack.h"

extern "C" {
// glibc's allocator under its internal names: the counting malloc below
// hands the work on to them without having to look itself up first.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
// Set by the linker around this executable's code, which holds the
// program's own functions (quellmoor_core is linked in statically).
extern const char __executable_start[];
extern const char etext[];
}

namespace {
std::atomic<long> mallocCalls{0};  // malloc, calloc and realloc, any thread
std::atomic<long> freeCalls{0};
std::atomic<long> driverNews{0};  // operator new from outside the program's code
std::atomic<long> driverDeletes{0};

// The program's live blocks, with the frame each was allocated in, so that
// a frame's frees split into its own blocks and those of earlier frames.
// Whoever frees a block (a library may free what the program's inlined code
// allocated) counts as freeing the program's block. The program allocates on
// the main thread only, and keeps few blocks alive at a time.
struct OwnBlock {
  void* pointer;
  std::size_t size;
  long frame;
};
constexpr int ownBlockSlots = 1024;
OwnBlock ownBlocks[ownBlockSlots];
int ownBlockCount = 0;
long currentFrame = 0;

struct OwnCounts {
  long news = 0;
  long bytes = 0;
  long newsOfOtherSizes = 0;  // anything but a matrix-stack node
  long deletes = 0;
  long deletesOfThisFrame = 0;
  long untracked = 0;  // blocks the table had no room for
};
OwnCounts own;

bool fromProgram(const void* returnAddress) {
  const char* address = static_cast<const char*>(returnAddress);
  return address >= __executable_start && address < etext;
}

void* countedNew(std::size_t size, const void* caller) {
  void* pointer = __libc_malloc(size ? size : 1);
  mallocCalls.fetch_add(1, std::memory_order_relaxed);
  if (!pointer) return nullptr;
  if (!fromProgram(caller)) {
    driverNews.fetch_add(1, std::memory_order_relaxed);
    return pointer;
  }
  ++own.news;
  own.bytes += static_cast<long>(size);
  if (size != sizeof(MatrixStackNode)) ++own.newsOfOtherSizes;
  if (ownBlockCount < ownBlockSlots) {
    ownBlocks[ownBlockCount++] = {pointer, size, currentFrame};
  } else {
    ++own.untracked;
  }
  return pointer;
}

void countedDelete(void* pointer) {
  if (!pointer) return;
  freeCalls.fetch_add(1, std::memory_order_relaxed);
  bool programs = false;
  for (int i = 0; i < ownBlockCount; ++i) {
    if (ownBlocks[i].pointer != pointer) continue;
    ++own.deletes;
    if (ownBlocks[i].frame == currentFrame) ++own.deletesOfThisFrame;
    ownBlocks[i] = ownBlocks[--ownBlockCount];
    programs = true;
    break;
  }
  if (!programs) driverDeletes.fetch_add(1, std::memory_order_relaxed);
  __libc_free(pointer);
}

long ownLiveBytes() {
  long bytes = 0;
  for (int i = 0; i < ownBlockCount; ++i) bytes += static_cast<long>(ownBlocks[i].size);
  return bytes;
}

void* newOrThrow(std::size_t size, const void* caller) {
  void* pointer = countedNew(size, caller);
  if (!pointer) throw std::bad_alloc();
  return pointer;
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  mallocCalls.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  mallocCalls.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
  mallocCalls.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(pointer, size);
}
// operator new takes its blocks from __libc_malloc, so a block of the
// program's can only come back through operator delete.
void free(void* pointer) {
  if (pointer) freeCalls.fetch_add(1, std::memory_order_relaxed);
  __libc_free(pointer);
}
}

void* operator new(std::size_t size) { return newOrThrow(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return newOrThrow(size, __builtin_return_address(0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return countedNew(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return countedNew(size, __builtin_return_address(0));
}
void operator delete(void* pointer) noexcept { countedDelete(pointer); }
void operator delete[](void* pointer) noexcept { countedDelete(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { countedDelete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { countedDelete(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { countedDelete(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { countedDelete(pointer); }

namespace {
struct Traffic {
  long mallocs, frees, driverNews, driverDeletes;
  OwnCounts own;
};

Traffic snapshot() { return {mallocCalls.load(), freeCalls.load(), driverNews.load(), driverDeletes.load(), own}; }

template <typename Frame>
Traffic overFrames(int count, Frame frame) {
  const Traffic before = snapshot();
  for (int i = 0; i < count; ++i) {
    ++currentFrame;
    frame();
  }
  const Traffic after = snapshot();
  return {after.mallocs - before.mallocs,
          after.frees - before.frees,
          after.driverNews - before.driverNews,
          after.driverDeletes - before.driverDeletes,
          {after.own.news - before.own.news, after.own.bytes - before.own.bytes,
           after.own.newsOfOtherSizes - before.own.newsOfOtherSizes, after.own.deletes - before.own.deletes,
           after.own.deletesOfThisFrame - before.own.deletesOfThisFrame, after.own.untracked - before.own.untracked}};
}

double perFrame(long total, int frames) { return static_cast<double>(total) / frames; }
}  // namespace

int main() {
  constexpr int frames = 200;
  GLFWwindow* window = openViewer();
  BareGl bare{};
  if (!window || !loadBareGl(bare)) return 1;
  // Past the first frames, which compile the shader variants.
  for (int i = 0; i < 20; ++i) {
    runFrame(window);
    bareFrame(window, bare);
  }
  const Traffic viewer = overFrames(frames, [window] { runFrame(window); });
  const Traffic yardstick = overFrames(frames, [window, &bare] { bareFrame(window, bare); });

  std::printf(
      "{\"frames\": %d, \"own_news\": %g, \"own_bytes\": %g, \"own_news_of_other_sizes\": %g, "
      "\"own_deletes\": %g, \"own_deletes_of_this_frame\": %g, \"own_untracked\": %ld, \"node_bytes\": %zu, "
      "\"own_live_bytes\": %ld, \"viewer_mallocs\": %g, \"viewer_frees\": %g, \"viewer_driver_news\": %g, "
      "\"bare_mallocs\": %g, \"bare_frees\": %g, \"bare_own_news\": %g}\n",
      frames, perFrame(viewer.own.news, frames), perFrame(viewer.own.bytes, frames),
      perFrame(viewer.own.newsOfOtherSizes, frames), perFrame(viewer.own.deletes, frames),
      perFrame(viewer.own.deletesOfThisFrame, frames), viewer.own.untracked, sizeof(MatrixStackNode), ownLiveBytes(),
      perFrame(viewer.mallocs, frames), perFrame(viewer.frees, frames), perFrame(viewer.driverNews, frames),
      perFrame(yardstick.mallocs, frames), perFrame(yardstick.frees, frames), perFrame(yardstick.own.news, frames));
  std::fflush(stdout);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
