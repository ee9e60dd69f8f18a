// Builds one linked OpenGL program from a list of shader stages, each read from a source file.
#pragma once

#include <string>

#include "gl/gl.h"

struct ShaderStage {
  GLenum type;       // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, ...; GL_NONE ends the list
  const char* path;  // file holding the stage's source; its name in UTF-8
  GLuint shader;     // filled in by the loader; the caller sets it to 0
};

// Returns the linked program, or 0. The loader prints nothing; when
// `diagnostics` is given, a failure leaves there what failed and why (the
// file, the stage with the compiler's log, or the linker's log).
//
// What a failure leaves behind:
// - null list: nothing is created;
// - a file that cannot be read whole (missing, a folder, a length that cannot
//   be found, a short read): every shader in the list is deleted and its name
//   set to 0, the program object survives;
// - a stage that does not compile: the program and the shaders created so far
//   survive, with their names in the list;
// - a link failure: as for an unreadable file.
GLuint loadShaderProgram(ShaderStage* list, std::string* diagnostics = nullptr);
