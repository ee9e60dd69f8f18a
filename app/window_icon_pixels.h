// The pixels of the viewer's window icon, generated at build time (cmake/linux-icons.py) from the
// drawing the hicolor theme's PNGs are made of.
#pragma once

struct WindowIconImage {
  int size;                   // width and height, in pixels
  const unsigned char* rgba;  // size x size pixels, rows from the top, straight alpha
};

inline constexpr int windowIconImageCount = 3;
extern const WindowIconImage windowIconImages[windowIconImageCount];
