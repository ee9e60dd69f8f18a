// Shader program loader: reads each stage's file whole, compiles, attaches and links.
#include "render/shader_loader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace {

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using SourceText = std::unique_ptr<char, FreeDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The whole file as a zero-terminated string, or null. The length the stream
// reports is trusted only when the file system agrees that this is a regular
// file of that size: a folder opened as a file reports nonsense lengths.
SourceText readWholeFile(const char* path, std::string& why) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) {
    why = "cannot be opened";
    return nullptr;
  }
  std::error_code error;
  const std::uintmax_t expected = std::filesystem::file_size(path, error);
  if (error || std::fseek(file.get(), 0, SEEK_END) != 0) {
    why = "is not a regular file whose length can be determined";
    return nullptr;
  }
  const long length = std::ftell(file.get());
  if (length < 0 || static_cast<std::uintmax_t>(length) != expected || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    why = "has a length that cannot be determined";
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(length);
  SourceText text(static_cast<char*>(std::malloc(size + 1)));
  if (!text) {
    why = "is too large to be read";
    return nullptr;
  }
  if (std::fread(text.get(), 1, size, file.get()) != size) {
    why = "could not be read whole";
    return nullptr;
  }
  text.get()[size] = '\0';
  return text;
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

// The linker's log, then each stage's own log where it has one. With a warm shader cache Mesa skips
// the compile of a source it has seen and compiles it at the link instead; an error found there is
// in the stage's log, and the linker's may name only what followed from it.
std::string linkFailureReport(GLuint program, const ShaderStage* list) {
  std::string report = "the shader program did not link:\n" + infoLog(program, glGetProgramiv, glGetProgramInfoLog);
  for (const ShaderStage* stage = list; stage->type != GL_NONE; ++stage) {
    const std::string log = infoLog(stage->shader, glGetShaderiv, glGetShaderInfoLog);
    if (log.empty()) continue;
    if (report.back() != '\n') report += '\n';
    report += std::string(stage->path) + ": the " + stageName(stage->type) + " shader's log:\n" + log;
  }
  return report;
}

bool startsWithByteOrderMark(const char* text) {
  return static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
         static_cast<unsigned char>(text[2]) == 0xBF;
}

// Deletes every shader of the list, reached or not, and clears its name. The
// shaders are detached first: the program survives, and a shader it still held
// would only be flagged for deletion, never freed.
GLuint cleanUp(GLuint program, ShaderStage* list) {
  GLint attachedCount = 0;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &attachedCount);
  std::vector<GLuint> attached(static_cast<std::size_t>(attachedCount));
  if (attachedCount > 0) glGetAttachedShaders(program, attachedCount, nullptr, attached.data());
  for (GLuint shader : attached) glDetachShader(program, shader);

  for (ShaderStage* stage = list; stage->type != GL_NONE; ++stage) {
    glDeleteShader(stage->shader);
    stage->shader = 0;
  }
  return 0;
}

}  // namespace

GLuint loadShaderProgram(ShaderStage* list, std::string* diagnostics) {
  if (!list) return 0;

  const GLuint program = glCreateProgram();
  for (ShaderStage* stage = list; stage->type != GL_NONE; ++stage) {
    stage->shader = glCreateShader(stage->type);

    std::string why;
    SourceText text = readWholeFile(stage->path, why);
    if (!text) {
      if (diagnostics) *diagnostics = std::string(stage->path) + ": " + why;
      return cleanUp(program, list);
    }
    const bool hasByteOrderMark = startsWithByteOrderMark(text.get());
    const char* source = text.get();
    glShaderSource(stage->shader, 1, &source, nullptr);
    text.reset();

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

  if (diagnostics) *diagnostics = linkFailureReport(program, list);
  return cleanUp(program, list);
}
