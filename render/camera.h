// The orbiting camera and the perspective projection: pure computations, and the calls that send them.
#pragma once

#include "math/mat4.h"

inline constexpr float radiansPerDegree = 0.017453292f;
inline constexpr float degreesPerRadian = 57.295776f;
inline constexpr float nearPlane = 0.1f;
inline constexpr float farPlane = 1000.0f;

extern Vec3 eye;           // last eye position sent
extern const Vec3 centre;  // the look-at point, the origin
extern Mat4 view;          // last view matrix sent
extern Mat4 projection;    // last projection sent

// tan of half the vertical field of view: the product in single precision,
// the tangent in double on the widened value, narrowed back.
float halfFieldTangent(float fieldOfViewDegrees);

// The eye on its sphere around `centre`: azimuth 0 on the +z side, 90 on +x.
Vec3 eyePosition(float elevationDegrees, float azimuthDegrees, float distance, const Vec3& centre);

Mat4 perspectiveProjection(float fieldOfViewDegrees, int width, int height);

// Both send to the program in use: "view" and the eye, or "proj"; with no
// program (sceneHandles.program 0) they only compute.
void updateView();
void updateProjection();
