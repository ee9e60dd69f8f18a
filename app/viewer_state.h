// The viewer's program-wide records: its parameters and the names of its OpenGL objects.
#pragma once

#include "gl/gl.h"
#include "math/mat4.h"

// Angles in degrees; they become radians only inside the camera and resize computations.
struct ViewerState {
  float elevation = 15.0f;    // eye above the x-z plane
  float fieldOfView = 30.0f;  // vertical
  float distance = 300.0f;    // eye to look-at point, world units
  float azimuth = 45.0f;      // around the vertical axis, from +z towards +x
  int width = 1024;           // window, screen coordinates (pixels on an output of scale 1)
  int height = 786;           // intended, not a slip for 768: the window is 1024 x 786 by design
  Vec3 up = {0.0f, 1.0f, 0.0f};
  Vec3 wallColour = {0.6f, 0.6f, 0.6f};  // written into every wall vertex
};

struct SceneHandles {
  GLuint program;  // 0 when the shader pair could not be built
  GLuint vertexArray;
  GLuint vertexBuffer;
  GLint modelLocation;
  GLint viewLocation;
  GLint projLocation;
  GLint normalMatrixLocation;
  GLint eyeLocation;  // never looked up: the shader pair declares the eye at location 0
};

extern ViewerState viewerState;
extern SceneHandles sceneHandles;
