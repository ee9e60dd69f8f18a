// Picture analysis for the tests that drive the viewer: sky and non-sky pixels, boxes, differences,
// and files a person can open (PPM, PNG) under the build tree.
#include "tests/support/picture.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/harness_error.h"
#include "tests/support/window_backend.h"

extern char** environ;

namespace e2e {

std::string toString(Rgb colour) {
  return "(" + std::to_string(colour.r) + "," + std::to_string(colour.g) + "," + std::to_string(colour.b) + ")";
}

Rgb Image::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) {
    throw HarnessError("pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is outside a " +
                       std::to_string(width) + " x " + std::to_string(height) + " image");
  }
  const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::string toString(const Box& box) {
  if (box.empty()) return "[empty]";
  return "[" + std::to_string(box.left) + ".." + std::to_string(box.right) + "] x [" + std::to_string(box.top) + ".." +
         std::to_string(box.bottom) + "] (" + std::to_string(box.width()) + " x " + std::to_string(box.height()) + ")";
}

int largestEdgeDifference(const Box& a, const Box& b) {
  if (a.empty() != b.empty()) return INT_MAX;
  if (a.empty()) return 0;
  return std::max(
      {std::abs(a.left - b.left), std::abs(a.right - b.right), std::abs(a.top - b.top), std::abs(a.bottom - b.bottom)});
}

std::vector<bool> nonSkyMask(const Image& image) {
  std::vector<bool> mask(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const std::uint8_t* p = &image.rgb[3 * i];
    mask[i] = !(p[0] == sky.r && p[1] == sky.g && p[2] == sky.b);
  }
  return mask;
}

std::size_t nonSkyCount(const Image& image) {
  const std::vector<bool> mask = nonSkyMask(image);
  return static_cast<std::size_t>(std::count(mask.begin(), mask.end(), true));
}

namespace {
// The box of the pixels for which `selected(x, y)` holds.
template <typename Selected>
Box boxOf(int width, int height, Selected selected) {
  Box box{width, height, -1, -1};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!selected(x, y)) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box.right < 0 ? Box{} : box;
}

void requireSameSize(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height) {
    throw HarnessError("images of different sizes compared: " + std::to_string(a.width) + " x " +
                       std::to_string(a.height) + " and " + std::to_string(b.width) + " x " + std::to_string(b.height));
  }
}

bool pixelDiffers(const Image& a, const Image& b, int x, int y) {
  const std::size_t i = 3 * (static_cast<std::size_t>(y) * a.width + x);
  return a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
}
}  // namespace

Box nonSkyBox(const Image& image) {
  const std::vector<bool> mask = nonSkyMask(image);
  return boxOf(image.width, image.height,
               [&](int x, int y) { return mask[static_cast<std::size_t>(y) * image.width + x]; });
}

std::size_t differingPixels(const Image& a, const Image& b) {
  requireSameSize(a, b);
  std::size_t count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) count += pixelDiffers(a, b, x, y) ? 1 : 0;
  return count;
}

Box differenceBox(const Image& a, const Image& b) {
  requireSameSize(a, b);
  return boxOf(a.width, a.height, [&](int x, int y) { return pixelDiffers(a, b, x, y); });
}

Image translated(const Image& image, int width, int height, int dx, int dy) {
  Image moved;
  moved.width = width;
  moved.height = height;
  moved.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < moved.rgb.size(); i += 3) {
    moved.rgb[i] = sky.r;
    moved.rgb[i + 1] = sky.g;
    moved.rgb[i + 2] = sky.b;
  }
  for (int y = 0; y < image.height; ++y) {
    const int ty = y + dy;
    if (ty < 0 || ty >= height) continue;
    for (int x = 0; x < image.width; ++x) {
      const int tx = x + dx;
      if (tx < 0 || tx >= width) continue;
      const std::uint8_t* from = &image.rgb[3 * (static_cast<std::size_t>(y) * image.width + x)];
      std::uint8_t* to = &moved.rgb[3 * (static_cast<std::size_t>(ty) * width + tx)];
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
  return moved;
}

Image windowPixels(const Image& copy, int x, int y, int width, int height, double scale) {
  if (copy.width == width && copy.height == height) return copy;
  // Where a scaled edge falls on half a pixel, the copy may end a pixel short of it, or not.
  const auto least = [scale](int length) { return static_cast<int>(std::floor(length * scale)); };
  if (copy.width < least(width) || copy.height < least(height)) {
    throw HarnessError("a screen copy of " + std::to_string(width) + " x " + std::to_string(height) + " at scale " +
                       std::to_string(scale) + " came as " + std::to_string(copy.width) + " x " +
                       std::to_string(copy.height) + " (is the window beyond the output?)");
  }
  const auto centre = [scale](int at, int origin, int pixels) {
    const int pixel = static_cast<int>(std::floor((at + 0.5) * scale)) - static_cast<int>(std::lround(origin * scale));
    return std::clamp(pixel, 0, pixels - 1);
  };
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  std::uint8_t* out = image.rgb.data();
  for (int row = 0; row < height; ++row) {
    const int from = centre(y + row, y, copy.height);
    for (int column = 0; column < width; ++column) {
      const Rgb p = copy.at(centre(x + column, x, copy.width), from);
      *out++ = p.r;
      *out++ = p.g;
      *out++ = p.b;
    }
  }
  return image;
}

bool savePpm(const Image& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
  return static_cast<bool>(out);
}

namespace {
// ImageMagick's convert from one file to another, each named with its format ("ppm:..."). No shell:
// the paths are passed as they are. Always 8 bits a channel: ImageMagick 7 keeps a palette PNG's
// 4 bits in the PPM it writes (maxval 15), where 6 wrote 255.
bool convertPicture(const std::string& from, const std::string& to) {
  char* const argv[] = {const_cast<char*>("convert"), const_cast<char*>(from.c_str()), const_cast<char*>("-depth"),
                        const_cast<char*>("8"),       const_cast<char*>(to.c_str()),   nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/usr/bin/convert", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Named after this process, so that two runs converting the same picture do not share it.
std::string temporaryPpm(const std::string& beside) { return beside + "." + std::to_string(::getpid()) + ".ppm"; }

// An 8-bit binary PPM (P6, maxval 255), as savePpm and ImageMagick write it.
Image loadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Image image;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();  // the one whitespace byte before the pixels
  if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) {
    throw HarnessError(path + " is not an 8-bit binary PPM");
  }
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  if (!in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()))) {
    throw HarnessError(path + " ends before its last pixel");
  }
  return image;
}

// The converted copy a picture is read from goes when the reading ends, whichever way it ends.
struct RemovedAtEnd {
  const std::string& file;
  ~RemovedAtEnd() { std::remove(file.c_str()); }
};
}  // namespace

bool savePng(const Image& image, const std::string& path) {
  const std::string ppm = temporaryPpm(path);
  if (!savePpm(image, ppm)) return false;
  const bool converted = convertPicture("ppm:" + ppm, "png:" + path);
  std::remove(ppm.c_str());
  return converted;
}

Image loadPicture(const std::string& path) {
  std::ifstream probe(path, std::ios::binary);
  char magic[2] = {};
  if (!probe.read(magic, 2)) throw HarnessError("cannot read " + path);
  if (magic[0] == 'P' && magic[1] == '6') return loadPpm(path);

  const std::string ppm = temporaryPpm(outputPath("loaded"));
  if (!convertPicture(path, "ppm:" + ppm))
    throw HarnessError("/usr/bin/convert could not turn " + path + " into a PPM");
  const RemovedAtEnd removed{ppm};
  return loadPpm(ppm);
}

RgbaImage loadRgbaPicture(const std::string& path) {
  // Through a PAM, which says the picture's size and channels in a header of named lines.
  const std::string pam = temporaryPpm(outputPath("loaded")) + ".pam";
  if (!convertPicture(path, "pam:" + pam))
    throw HarnessError("/usr/bin/convert could not turn " + path + " into a PAM");
  const RemovedAtEnd removed{pam};
  std::ifstream in(pam, std::ios::binary);
  RgbaImage image;
  std::string word, tupleType;
  int depth = 0, maxval = 0;
  in >> word;
  if (word != "P7") throw HarnessError(path + " did not become a PAM");
  while (in >> word && word != "ENDHDR") {
    if (word == "WIDTH")
      in >> image.width;
    else if (word == "HEIGHT")
      in >> image.height;
    else if (word == "DEPTH")
      in >> depth;
    else if (word == "MAXVAL")
      in >> maxval;
    else if (word == "TUPLTYPE")
      in >> tupleType;
  }
  in.get();  // the line end after ENDHDR
  if (!in || depth != 4 || maxval != 255 || tupleType != "RGB_ALPHA" || image.width <= 0 || image.height <= 0) {
    throw HarnessError(path + " is no 8-bit picture with an alpha channel (" + tupleType + ")");
  }
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  if (!in.read(reinterpret_cast<char*>(image.rgba.data()), static_cast<std::streamsize>(image.rgba.size()))) {
    throw HarnessError(path + " ends before its last pixel");
  }
  return image;
}

std::string outputDirectory() {
  static const std::string directory = [] {
    // The Wayland entries run the same cases, under the same test names, at the same time as the
    // X11 ones: each display server has a folder of its own, or a viewer started by one would truncate
    // the other's output files; so has each compositor.
    // A check of a picture taken elsewhere (e2e_screenshot_check) runs on no desktop at all.
    std::string path = QUELLMOOR_E2E_OUTPUT_DIR;
    if (std::getenv("QUELLMOOR_E2E_DESKTOP")) {
      switch (desktopFromEnvironment()) {
        case Desktop::x11: break;
        case Desktop::sway: path += "/wayland"; break;
        case Desktop::gnome: path += "/gnome"; break;
        case Desktop::kwin: path += "/kwin"; break;
      }
    }
    ::mkdir(path.c_str(), 0755);  // already there is fine; a real failure shows when a file is written
    return path;
  }();
  return directory;
}

std::string outputPath(const std::string& name) { return outputDirectory() + "/" + name; }

std::string currentTestName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return "no-test";
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Parameterised tests have slashes in their names.
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

std::string saveScreenshot(const Image& image, const std::string& label) {
  const std::string path = outputPath(currentTestName() + "-" + label + ".png");
  return savePng(image, path) ? path : std::string();
}

}  // namespace e2e
