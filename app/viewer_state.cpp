// The viewer's program-wide records, with their compiled-in defaults.
#include "app/viewer_state.h"

ViewerState viewerState;
SceneHandles sceneHandles{};
