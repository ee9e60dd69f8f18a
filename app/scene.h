// Scene set-up and the body of one frame.
#pragma once

struct GLFWwindow;

// Fixed GL state, the shader program and its uniforms, camera, walls and greeting.
void initScene();

// Clears, resets the model-matrix stack to one identity entry and draws both walls.
void drawFrame();

// One turn of the loop: drawFrame, then present and handle the window's events, then wait while the
// next frame is not due (app/frame_pacing.h).
void runFrame(GLFWwindow* window);
