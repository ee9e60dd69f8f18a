// The shipped viewer as a program of its desktop: the desktop takes its window for the installed
// desktop entry's program, by the entry's id, and shows that program's name and our icon for it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/picture.h"
#include "tests/support/viewer_window.h"

namespace {

// The desktop entry's id, and where the e2e.install entry installed the viewer with its entry and icons.
constexpr const char* desktopId = QUELLMOOR_E2E_DESKTOP_ID;
constexpr const char* installed = QUELLMOOR_E2E_INSTALLED;

std::string installedIcon(int size) {
  const std::string side = std::to_string(size);
  return std::string(installed) + "/share/icons/hicolor/" + side + "x" + side + "/apps/" + desktopId + ".png";
}

// Where two pictures of the same size first differ, for the failure message.
std::string firstDifference(const e2e::RgbaImage& seen, const e2e::RgbaImage& drawn) {
  if (seen.width != drawn.width || seen.height != drawn.height) {
    return "it is " + std::to_string(seen.width) + " x " + std::to_string(seen.height);
  }
  for (std::size_t i = 0; i < seen.rgba.size(); ++i) {
    if (seen.rgba[i] != drawn.rgba[i]) {
      const std::size_t pixel = i / 4;
      return "first at (" + std::to_string(pixel % seen.width) + ", " + std::to_string(pixel / seen.width) +
             "), channel " + std::to_string(i % 4) + ": " + std::to_string(seen.rgba[i]) + ", not " +
             std::to_string(drawn.rgba[i]);
    }
  }
  return "nowhere";
}

TEST(DesktopIdentity, TheWindowIsTheInstalledEntrysProgramWithItsIcon) {
  e2e::Viewer viewer(e2e::shippedViewer());
  const e2e::ProgramIdentity identity = viewer.window().programIdentity();
  EXPECT_FALSE(identity.ids.empty());
  for (const auto& [where, id] : identity.ids) EXPECT_EQ(id, desktopId) << where;
  for (const auto& [where, name] : identity.names) EXPECT_EQ(name, "Quellmoor 9") << where;

  if (!identity.icons) return;  // the desktop shows the harness no pixels of its icons
  // The sizes X11 window lists pick from, each the installed PNG of its size, pixel for pixel.
  std::set<int> sizes;
  for (const auto& [where, image] : *identity.icons) {
    if (image.width == 0) {
      ADD_FAILURE() << where << ": no picture with an alpha channel, as the installed PNGs are";
      continue;
    }
    EXPECT_TRUE(sizes.insert(image.width).second) << where << ": a second image of its size";
    const std::string file = installedIcon(image.width);
    const e2e::RgbaImage drawn = e2e::loadRgbaPicture(file);
    EXPECT_TRUE(image == drawn) << where << " differs from " << file << ", " << firstDifference(image, drawn);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));
}

}  // namespace
