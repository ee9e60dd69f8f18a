// Shader program loader: reads each stage's file whole, compiles, attaches and links.
#include "render/shader_loader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace {

// The whole file's text, or nothing. The name is UTF-8, as the compiled-in shader folder is:
// opened through a path built from UTF-8, it reaches the system as the same name on every platform
// (a narrow name would be read in the ANSI code page on Windows). The length the stream reports is
// trusted only when the file system agrees that this is a regular file of that size, before any
// memory is taken for it: a folder opened as a file reports nonsense lengths.
std::optional<std::string> readWholeFile(const char* path, std::string& why) {
  const std::filesystem::path name = std::filesystem::u8path(path);
  std::ifstream file(name, std::ios::binary);
  if (!file) {
    why = "cannot be opened";
    return std::nullopt;
  }
  std::error_code error;
  const std::uintmax_t expected = std::filesystem::file_size(name, error);
  if (error || !file.seekg(0, std::ios::end)) {
    why = "is not a regular file whose length can be determined";
    return std::nullopt;
  }
  const std::streamoff length = file.tellg();
  if (length < 0 || static_cast<std::uintmax_t>(length) != expected || !file.seekg(0, std::ios::beg)) {
    why = "has a length that cannot be determined";
    return std::nullopt;
  }
  std::optional<std::string> text;
  try {
    text.emplace(static_cast<std::size_t>(length), '\0');  // std::string keeps a zero byte after the text
  } catch (const std::bad_alloc&) {
    // Said like the other read failures: the viewer goes on without shading rather than ending.
    why = "is too large to be read";
    return std::nullopt;
  }
  if (!file.read(text->data(), static_cast<std::streamsize>(length))) {  // a short read fails too
    why = "could not be read whole";
    return std::nullopt;
  }
  return text;
}

// The file's name for a report. A console on Windows shows the UTF-8 bytes of a name beyond ASCII
// in its own code page, so such a name says what its bytes are.
std::string shownName(const char* path) {
  const std::string name = path;
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? name : name + " (a UTF-8 name)";
}

const char* stageName(GLenum type) {
  switch (type) {
    case GL_VERTEX_SHADER: return "vertex";
    case GL_FRAGMENT_SHADER: return "fragment";
    case GL_GEOMETRY_SHADER: return "geometry";
    case GL_TESS_CONTROL_SHADER: return "tessellation control";
    case GL_TESS_EVALUATION_SHADER: return "tessellation evaluation";
    case GL_COMPUTE_SHADER: return "compute";
    default: return "unknown";
  }
}

// A shader's or a program's info log: the two differ only in the calls that read it, which
// have the same types.
std::string infoLog(GLuint object, PFNGLGETSHADERIVPROC getInt, PFNGLGETSHADERINFOLOGPROC getLog) {
  GLint length = 0;
  getInt(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  getLog(object, length, nullptr, log.data());
  log.resize(log.find('\0'));
  return log;
}

bool startsWithByteOrderMark(const char* text) {
  return static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
         static_cast<unsigned char>(text[2]) == 0xBF;
}

// Deletes every shader of the list, reached or not, and clears its name. The
// shaders are detached first: the program survives, and a shader it still held
// would only be flagged for deletion, never freed.
void deleteListedShaders(GLuint program, ShaderStage* list) {
  GLint attachedCount = 0;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &attachedCount);
  std::vector<GLuint> attached(static_cast<std::size_t>(attachedCount));
  if (attachedCount > 0) glGetAttachedShaders(program, attachedCount, nullptr, attached.data());
  for (GLuint shader : attached) glDetachShader(program, shader);

  for (ShaderStage* stage = list; stage->type != GL_NONE; ++stage) {
    glDeleteShader(stage->shader);
    stage->shader = 0;
  }
}

}  // namespace

GLuint loadShaderProgram(ShaderStage* list, std::string* diagnostics) {
  if (!list) return 0;

  const GLuint program = glCreateProgram();
  for (ShaderStage* stage = list; stage->type != GL_NONE; ++stage) {
    stage->shader = glCreateShader(stage->type);

    std::string why;
    std::optional<std::string> text = readWholeFile(stage->path, why);
    if (!text) {
      if (diagnostics) *diagnostics = shownName(stage->path) + ": " + why;
      deleteListedShaders(program, list);
      return 0;
    }
    const bool hasByteOrderMark = startsWithByteOrderMark(text->c_str());
    const char* source = text->c_str();
    glShaderSource(stage->shader, 1, &source, nullptr);
    text.reset();  // the GL keeps its own copy

    glCompileShader(stage->shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(stage->shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
      if (diagnostics) {
        std::string& report = *diagnostics;
        report = std::string(stage->path) + ": the " + stageName(stage->type) + " shader did not compile";
        if (hasByteOrderMark) report += " (the file starts with a UTF-8 byte-order mark, which GLSL does not allow)";
        report += ":\n" + infoLog(stage->shader, glGetShaderiv, glGetShaderInfoLog);
      }
      return 0;
    }
    glAttachShader(program, stage->shader);
  }

  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked) return program;

  if (diagnostics)
    *diagnostics = "the shader program did not link:\n" + infoLog(program, glGetProgramiv, glGetProgramInfoLog);
  deleteListedShaders(program, list);
  return 0;
}
