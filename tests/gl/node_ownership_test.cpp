// Who owns the model-matrix stack's nodes: global operator new and delete are replaced here to
// watch every node the stack allocates and frees during real frames on a real context.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "app/scene.h"
#include "app/viewer_state.h"
#include "math/matrix_stack.h"
#include "render/walls.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/named_rows.h"

namespace {

// Only the test's own thread is watched (the driver may allocate on worker threads of its
// own), and only while `watching` is set, so that gtest's and the fixture's allocations stay out.
thread_local bool watching = false;

constexpr int maxTracked = 64;
void* tracked[maxTracked];  // node-sized blocks allocated while watching, or seeded, not yet freed
int trackedCount = 0;
int allocations = 0;
int frees = 0;
bool overflow = false;

void track(void* p) {
  if (trackedCount == maxTracked) {
    overflow = true;
    return;
  }
  tracked[trackedCount++] = p;
}

bool untrack(void* p) {
  for (int i = 0; i < trackedCount; ++i) {
    if (tracked[i] != p) continue;
    tracked[i] = tracked[--trackedCount];
    return true;
  }
  return false;
}

void resetCounts() {
  trackedCount = 0;
  allocations = 0;
  frees = 0;
  overflow = false;
}

// The nodes now in the stack, so that frees of nodes made before watching started count too.
void seedWithStack() {
  for (MatrixStackNode* n = matrixStack.top; n; n = n->next) track(n);
}

bool isTracked(const void* p) {
  for (int i = 0; i < trackedCount; ++i)
    if (tracked[i] == p) return true;
  return false;
}

void* acquire(std::size_t size) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p && watching && size == sizeof(MatrixStackNode)) {
    ++allocations;
    track(p);
  }
  return p;
}

void release(void* p) noexcept {
  if (p && watching && untrack(p)) ++frees;
  std::free(p);
}

}  // namespace

// Every plain form is replaced, not just the one the stack uses: under AddressSanitizer a form
// left out would come from the sanitizer's own allocator and its blocks would reach free()
// here (the driver's LLVM allocates with the nothrow form and frees with the plain one).
void* operator new(std::size_t size) {
  void* p = acquire(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = acquire(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return acquire(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return acquire(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

struct Counts {
  int allocations;
  int frees;
};

template <typename F>
Counts watch(F&& f) {
  resetCounts();
  seedWithStack();
  watching = true;
  f();
  watching = false;
  return {allocations, frees};
}

class NodeOwnershipTest : public gltest::GlTest {
 protected:
  void SetUp() override {
    gltest::GlTest::SetUp();
    if (HasFatalFailure()) return;
    initScene();
    ASSERT_NE(sceneHandles.program, 0u);
    drawFrame();  // lets the driver build everything the frame needs before anything is counted
  }

  void TearDown() override {
    gltest::deleteSceneObjects();
    gltest::GlTest::TearDown();
  }
};

// One frame's stack work (clear, one identity entry, its upload, then both walls) makes six
// nodes: the identity, and for each wall the copy from pushTop and one new node per
// transform. Five of them are gone by the frame's end; the identity stays as the top, for the
// next frame's clear to free.
TEST_F(NodeOwnershipTest, OneFrameMakesSixNodesAndKeepsOnlyTheTop) {
  matrixStack.clear();
  const Counts frame = watch([] {
    matrixStack.clear();
    matrixStack.push(identity());
    matrixStack.uploadModelMatrices();
    drawScene();
  });
  EXPECT_FALSE(overflow);
  EXPECT_EQ(frame.allocations, 6);
  EXPECT_EQ(frame.frees, 5);
  EXPECT_EQ(trackedCount, 1);
  EXPECT_EQ(matrixStack.count, 1);
  ASSERT_NE(matrixStack.top, nullptr);
  EXPECT_TRUE(isTracked(matrixStack.top)) << "the top is not a node the frame made";
  EXPECT_EQ(matrixStack.top->next, nullptr);

  const Counts cleared = watch([] { matrixStack.clear(); });
  EXPECT_EQ(cleared.allocations, 0);
  EXPECT_EQ(cleared.frees, 1);
  EXPECT_EQ(trackedCount, 0) << "a node survived clear";
  EXPECT_EQ(matrixStack.count, 0);
  EXPECT_EQ(matrixStack.top, nullptr);
}

// Frame after frame the viewer's own drawFrame frees last frame's top and its own five: the
// number of nodes never grows.
TEST_F(NodeOwnershipTest, FramesDoNotAccumulateNodes) {
  for (int i = 0; i < 3; ++i) {
    const Counts frame = watch([] { drawFrame(); });
    EXPECT_EQ(frame.allocations, 6) << "frame " << i;
    EXPECT_EQ(frame.frees, 6) << "frame " << i;
    EXPECT_EQ(trackedCount, 1) << "frame " << i;
    EXPECT_EQ(matrixStack.count, 1);
  }
  const Counts cleared = watch([] { matrixStack.clear(); });
  EXPECT_EQ(cleared.frees, 1);
  EXPECT_EQ(trackedCount, 0);
}

struct OperationCase {
  const char* name;
  int depthBefore;  // entries pushed (translations) before the operation
  void (*operation)();
  Counts expected;
  int depthAfter;
};
using testtable::operator<<;  // prints a row as its name

class NodeOperationTest : public NodeOwnershipTest, public ::testing::WithParamInterface<OperationCase> {};

// What each operation does to the nodes: push and pushTop add one, translate and scale
// replace the top (one freed, one made), pop frees one, clear frees them all, and on an empty
// stack nothing is made or freed.
TEST_P(NodeOperationTest, AllocatesAndFreesItsShare) {
  const OperationCase c = GetParam();
  matrixStack.clear();
  for (int i = 0; i < c.depthBefore; ++i) matrixStack.push(translation(float(i), 0.0f, 0.0f));
  const Counts counts = watch(c.operation);
  EXPECT_EQ(counts.allocations, c.expected.allocations);
  EXPECT_EQ(counts.frees, c.expected.frees);
  EXPECT_EQ(matrixStack.count, c.depthAfter);
  int reachable = 0;
  for (MatrixStackNode* n = matrixStack.top; n; n = n->next) ++reachable;
  EXPECT_EQ(reachable, c.depthAfter);
  matrixStack.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, NodeOperationTest,
    ::testing::Values(OperationCase{"Push", 2, [] { matrixStack.push(identity()); }, {1, 0}, 3},
                      OperationCase{"PushTop", 2, [] { matrixStack.pushTop(); }, {1, 0}, 3},
                      OperationCase{"Translate", 2, [] { matrixStack.translate(1, 2, 3); }, {1, 1}, 2},
                      OperationCase{"Scale", 2, [] { matrixStack.scale(1, 1, -1); }, {1, 1}, 2},
                      OperationCase{"Pop", 2, [] { matrixStack.pop(); }, {0, 1}, 1},
                      OperationCase{"Clear", 3, [] { matrixStack.clear(); }, {0, 3}, 0},
                      OperationCase{"PopEmpty", 0, [] { matrixStack.pop(); }, {0, 0}, 0},
                      OperationCase{"PushTopEmpty", 0, [] { matrixStack.pushTop(); }, {0, 0}, 0},
                      OperationCase{"TranslateEmpty", 0, [] { matrixStack.translate(1, 2, 3); }, {0, 0}, 0},
                      OperationCase{"ScaleEmpty", 0, [] { matrixStack.scale(2, 2, 2); }, {0, 0}, 0},
                      OperationCase{"ClearEmpty", 0, [] { matrixStack.clear(); }, {0, 0}, 0}),
    testtable::byName);

}  // namespace
