// Frame cost: the viewer's runFrame against a bare frame (clear, swap, poll) in the same window and
// context, in alternating batches; where the difference goes; the program's own CPU work in a frame.
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/scene.h"
#include "bench/bench_common.h"
#include "gl/gl.h"

namespace {
GLFWwindow* window = nullptr;
BareGl bare;

void bareFrameBench(benchmark::State& state) {
  for (auto _ : state) bareFrame(window, bare);
}

void viewerFrameBench(benchmark::State& state) {
  for (auto _ : state) runFrame(window);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Bare and viewer batches back to back, the order swapped every time, so
// that both see the same load from the rest of the machine; the ratio is the
// median of the ratios of neighbouring batches.
constexpr int framesPerBatch = 8;

template <typename Frame>
double batchNsPerFrame(Frame frame) {
  const std::int64_t start = nowNs();
  for (int i = 0; i < framesPerBatch; ++i) frame();
  return static_cast<double>(nowNs() - start) / framesPerBatch;
}

template <typename Frame>
void pairedFrames(benchmark::State& state, Frame viewerSideFrame) {
  std::vector<double> bareNs, viewerNs, ratios;
  bool bareFirst = true;
  for (auto _ : state) {
    double b = 0.0, v = 0.0;
    if (bareFirst) {
      b = batchNsPerFrame([] { bareFrame(window, bare); });
      v = batchNsPerFrame(viewerSideFrame);
    } else {
      v = batchNsPerFrame(viewerSideFrame);
      b = batchNsPerFrame([] { bareFrame(window, bare); });
    }
    bareFirst = !bareFirst;
    bareNs.push_back(b);
    viewerNs.push_back(v);
    ratios.push_back(v / b);
  }
  state.counters["bare_ns"] = median(bareNs);
  state.counters["viewer_ns"] = median(viewerNs);
  state.counters["ratio"] = median(ratios);
}

void pairedFramesBench(benchmark::State& state) {
  pairedFrames(state, [] { runFrame(window); });
}

void GLAD_API_PTR noDrawArrays(GLenum, GLint, GLsizei) {}

// Where the viewer's extra time goes: its frame with everything but the ten draws.
void pairedWithoutDrawsBench(benchmark::State& state) {
  const auto drawArrays = glad_glDrawArrays;
  glad_glDrawArrays = noDrawArrays;
  pairedFrames(state, [] { runFrame(window); });
  glad_glDrawArrays = drawArrays;
}

// The driver side of drawFrame, swapped out so that only the program's own
// work is left: matrices, the stack's nodes, the calls themselves.
void GLAD_API_PTR noClear(GLbitfield) {}
void GLAD_API_PTR noBindVertexArray(GLuint) {}
void GLAD_API_PTR noUniformMatrix4fv(GLint, GLsizei, GLboolean, const GLfloat*) {}
void GLAD_API_PTR noUniformMatrix3fv(GLint, GLsizei, GLboolean, const GLfloat*) {}

void programWorkBench(benchmark::State& state) {
  const auto clear = glad_glClear;
  const auto bindVertexArray = glad_glBindVertexArray;
  const auto drawArrays = glad_glDrawArrays;
  const auto uniformMatrix4fv = glad_glUniformMatrix4fv;
  const auto uniformMatrix3fv = glad_glUniformMatrix3fv;
  glad_glClear = noClear;
  glad_glBindVertexArray = noBindVertexArray;
  glad_glDrawArrays = noDrawArrays;
  glad_glUniformMatrix4fv = noUniformMatrix4fv;
  glad_glUniformMatrix3fv = noUniformMatrix3fv;
  for (auto _ : state) drawFrame();
  glad_glClear = clear;
  glad_glBindVertexArray = bindVertexArray;
  glad_glDrawArrays = drawArrays;
  glad_glUniformMatrix4fv = uniformMatrix4fv;
  glad_glUniformMatrix3fv = uniformMatrix3fv;
}
}  // namespace

// Wall-clock time: llvmpipe rasterises on worker threads, not the caller's. The unpaired ones run for
// at least 0.2 s each, set here because --benchmark_min_time is spelt differently since Google
// Benchmark 1.8 (with a unit) than before.
constexpr double minSeconds = 0.2;
BENCHMARK(bareFrameBench)->Name("frame/bare")->MinTime(minSeconds)->UseRealTime();
BENCHMARK(viewerFrameBench)->Name("frame/viewer")->MinTime(minSeconds)->UseRealTime();
BENCHMARK(pairedFramesBench)->Name("frame/paired")->Iterations(100)->UseRealTime();
BENCHMARK(pairedWithoutDrawsBench)->Name("frame/paired_without_draws")->Iterations(100)->UseRealTime();
BENCHMARK(programWorkBench)->Name("frame/viewer_program_only")->MinTime(minSeconds);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  window = openViewer();
  if (!window || !loadBareGl(bare) || !viewerDrawsWalls()) return 1;
  // The first frames compile the fragment shader's variants and fill caches.
  for (int i = 0; i < 20; ++i) {
    runFrame(window);
    bareFrame(window, bare);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
