#!/usr/bin/env bash
# Installs what is missing and builds the viewer's Debian package: the viewer for /usr, reading its
# shaders from /usr/share/quellmoor/shaders, with its desktop entry and icons (cmake/linux-package.cmake),
# as build-package/quellmoor9_<version>_<architecture>.deb, whose path it prints last.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build package
werror=OFF
[[ ${CI:-} == true ]] && werror=ON
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUELLMOOR_SHADER_DIR=/usr/share/quellmoor/shaders -DQUELLMOOR_WERROR="$werror" >/dev/null
cmake --build build-package --parallel "$(nproc)"
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls "$PWD"/build-package/*.deb
