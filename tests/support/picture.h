// Window captures and what the tests read from them: sky and non-sky pixels, boxes, differences, and
// files a person can open (PPM, PNG) under the build tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
  friend bool operator!=(Rgb a, Rgb b) { return !(a == b); }
};
std::string toString(Rgb colour);  // "(r,g,b)"

// The viewer's clear colour (0, 0.5, 0.9) as it reads back from an 8-bit window.
inline constexpr Rgb sky{0, 128, 230};

// A window capture, rows from the top (X's orientation, not GL's), 3 bytes per pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  Rgb at(int x, int y) const;  // throws HarnessError outside the image
  friend bool operator==(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
  }
  friend bool operator!=(const Image& a, const Image& b) { return !(a == b); }
};

// A picture with its alpha channel, as icons hold one: rows from the top, 4 bytes per pixel, straight
// (not premultiplied) RGBA.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const RgbaImage& a, const RgbaImage& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
  }
};

// Pixel rectangle with inclusive edges; empty() when no pixel was found.
struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;
  bool empty() const { return right < left || bottom < top; }
  int width() const { return empty() ? 0 : right - left + 1; }
  int height() const { return empty() ? 0 : bottom - top + 1; }
  double centreX() const { return 0.5 * (left + right + 1); }
  double centreY() const { return 0.5 * (top + bottom + 1); }
};
std::string toString(const Box& box);  // "[left..right] x [top..bottom] (w x h)"

// The largest of the four edge differences, in pixels (a huge value if exactly one box is empty).
int largestEdgeDifference(const Box& a, const Box& b);

// Pixels that are not the sky colour: the mask (row-major, width × height), their count and their box.
std::vector<bool> nonSkyMask(const Image& image);
std::size_t nonSkyCount(const Image& image);
Box nonSkyBox(const Image& image);

// Pixels that differ between two captures of the same size: count and box.
std::size_t differingPixels(const Image& a, const Image& b);
Box differenceBox(const Image& a, const Image& b);

// `image` moved by (dx, dy) pixels onto a width × height canvas of sky: what the same picture
// looks like re-centred in a window of another size.
Image translated(const Image& image, int width, int height, int dx, int dy);

// A box of an output read back in the output's own pixels, `scale` times as many a side, from the
// one nearest the box's scaled corner (as wlroots and mutter round it), in window coordinates: a
// box at (x, y) of width × height window pixels, each the output pixel at its centre. (Spreading the
// copy's pixels evenly over the box instead, as its size over the box's, takes the pixel beside the
// window's edge at some odd sizes at the scale 1.5: the output's background.) Throws if the copy is
// smaller than the box at that scale.
Image windowPixels(const Image& copy, int x, int y, int width, int height, double scale);

// Binary PPM (P6); PNG through ImageMagick's /usr/bin/convert. Both return false on failure.
bool savePpm(const Image& image, const std::string& path);
bool savePng(const Image& image, const std::string& path);
// A picture from a file: an 8-bit binary PPM as it is, any other format through convert. Throws
// HarnessError when the file cannot be read as a picture.
Image loadPicture(const std::string& path);
// A picture with its alpha channel from a file (a PNG), through convert. Throws HarnessError when the
// file cannot be read as one.
RgbaImage loadRgbaPicture(const std::string& path);

// Where the artefacts (output captures, screenshots) go:
// <build tree>/tests/e2e/output (its wayland/, gnome/ or kwin/ folder for the
// Wayland entries under sway, gnome-shell or KWin), created on first use.
std::string outputDirectory();
// outputDirectory()/<name>.
std::string outputPath(const std::string& name);
// "Suite.Test" of the running gtest test ("no-test" outside one), safe to put in a file name.
std::string currentTestName();
// Saves `image` as outputPath(<current test>-<label>.png) and returns that path ("" on failure).
std::string saveScreenshot(const Image& image, const std::string& label);

}  // namespace e2e
