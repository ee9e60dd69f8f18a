// Where the viewer finds Quellmoor.vert and Quellmoor.frag: an absolute folder fixed when it is built.
#pragma once

extern const char shaderDirectory[];
