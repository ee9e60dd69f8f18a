// Checks a screenshot of the viewer's default view taken outside the suite (scripts/run.sh's, on a
// fresh machine) with the end-to-end tests' own picture checks against the GLM model.
// Usage: e2e_screenshot_check PICTURE.png|PICTURE.ppm [gtest flags]
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>

#include "tests/support/harness_error.h"
#include "tests/support/picture.h"
#include "tests/support/picture_checks.h"
#include "tests/support/wall_projection.h"

extern char** environ;

namespace {

std::string picturePath;

// A binary PPM (P6, maxval 255), as ImageMagick writes it.
e2e::Image readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  e2e::Image image;
  in >> magic >> image.width >> image.height >> maxval;
  in.get();  // the one whitespace byte before the pixels
  if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) {
    throw e2e::HarnessError(path + " is not an 8-bit binary PPM");
  }
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  if (!in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()))) {
    throw e2e::HarnessError(path + " ends before its last pixel");
  }
  return image;
}

// Any other format goes through ImageMagick's convert into a PPM first (no shell: paths as they are).
e2e::Image readPicture(const std::string& path) {
  std::ifstream probe(path, std::ios::binary);
  char magic[2] = {};
  if (!probe.read(magic, 2)) throw e2e::HarnessError("cannot read " + path);
  if (magic[0] == 'P' && magic[1] == '6') return readPpm(path);

  const std::string ppm = e2e::outputPath("screenshot-check." + std::to_string(::getpid()) + ".ppm");
  const std::string input = path;
  const std::string output = "ppm:" + ppm;
  char* const argv[] = {const_cast<char*>("convert"), const_cast<char*>(input.c_str()),
                        const_cast<char*>(output.c_str()), nullptr};
  pid_t pid = -1;
  int status = 0;
  if (posix_spawn(&pid, "/usr/bin/convert", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw e2e::HarnessError("/usr/bin/convert could not turn " + path + " into a PPM");
  }
  e2e::Image image = readPpm(ppm);
  std::remove(ppm.c_str());
  return image;
}

TEST(Screenshot, ShowsTheDefaultViewWhereTheModelPutsIt) {
  const e2e::Image picture = readPicture(picturePath);
  const testmodel::Camera view;  // the viewer's start: elevation 15, azimuth 45, distance 300, 1024 x 786
  ASSERT_EQ(picture.width, view.width);
  ASSERT_EQ(picture.height, view.height);
  e2e::expectPictureOf(picture, view, picturePath);

  // The walls are grey under a white light; faces turned differently to it differ in shade.
  std::set<int> shades;
  std::size_t coloured = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const e2e::Rgb p = picture.at(x, y);
      if (p == e2e::sky) continue;
      if (p.r == p.g && p.g == p.b) {
        shades.insert(p.r);
      } else if (coloured++ == 0) {
        ADD_FAILURE() << "first wall pixel that is not grey: " << e2e::toString(p) << " at " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(coloured, 0u) << "wall pixels that are not grey";
  EXPECT_GE(shades.size(), 2u) << "every visible face has the same shade";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " PICTURE.png|PICTURE.ppm [gtest flags]\n";
    return 2;
  }
  picturePath = argv[1];
  return RUN_ALL_TESTS();
}
