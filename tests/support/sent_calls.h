// What the viewer sent, for a display server that shows no picture (KWin's virtual output here):
// the GL calls that apitrace's EGL wrapper records as it runs, and the buffers its Wayland connection
// attached to its window's surface. Read once the viewer has ended, and checked against the model
// in place of a picture.
//
//   e2e::Viewer viewer(e2e::withWireLog(e2e::shippedViewer()));  // recorded under KWin; wire log too
//   ... keys, resizes ...; viewer.window().requestClose(); viewer.process().waitExit();
//   const e2e::SentCalls sent = e2e::sentCalls(viewer.process());
//   e2e::expectSentViewOf(sent, startView.turned(10, 0));
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/viewer_command.h"
#include "tests/support/viewer_process.h"
#include "tests/support/wall_projection.h"
#include "tests/support/window_backend.h"

namespace e2e {

struct Viewport {
  int x = 0, y = 0, width = 0, height = 0;
};

struct SentCalls {
  using Matrix = std::array<double, 16>;  // column-major, as glUniformMatrix4fv takes it untransposed
  std::optional<Matrix> view;             // the last upload to the uniform "view"
  std::optional<Matrix> projection;       // the last upload to "proj"
  // The GL viewport at the end: the last glViewport, or the window's size when the context was first
  // made current, if the viewer never set one.
  std::optional<Viewport> viewport;
  int swaps = 0;  // eglSwapBuffers calls: frames drawn
  // The size of each buffer attached to the window's surface, in order, a size repeated at once
  // counted once; empty unless the viewer ran withWireLog.
  std::vector<WindowSize> buffers;
};

// `command` recorded where the display server shows no picture (under KWin): traced into
// <stem>.trace. Elsewhere, as it is. Viewer runs every command through it.
ViewerCommand recordingSentCalls(const ViewerCommand& command, const std::string& stem);
// `command` with its Wayland connection's messages logged on its stderr (WAYLAND_DEBUG=client), for
// the buffer sizes, where what it sends is recorded; elsewhere, as it is. Under KWin a test that
// uses it cannot ask for a silent stderr.
ViewerCommand withWireLog(ViewerCommand command);

// What the ended viewer of `process` sent; throws if it was not recorded.
SentCalls sentCalls(const ViewerProcess& process);

// Each fails the test unless what was sent is the model's, within single precision: the view after
// keys, the projection after resizes, both the camera's (wall_projection.h).
void expectSentViewOf(const SentCalls& sent, const testmodel::Camera& camera);
void expectSentProjectionOf(const SentCalls& sent, const testmodel::Camera& camera);

std::string toString(const Viewport& viewport);

}  // namespace e2e
