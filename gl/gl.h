// The one way into OpenGL: every file that calls GL includes this header, never the loader itself.
#pragma once

#include <glad/gl.h>
