// Quellmoor 9 vertex stage: world-space position and normal for the lighting, clip position for the raster.
#version 450 core

layout(location = 0) in vec3 position;  // model coordinates
layout(location = 1) in vec3 colour;
layout(location = 2) in vec3 normal;    // model coordinates, unit length

uniform mat4 model;
uniform mat4 view;
uniform mat4 proj;
uniform mat3 norm_mat;  // transpose of the inverse of model's upper-left 3 x 3

out vec3 worldPosition;
out vec3 worldNormal;
out vec3 baseColour;

void main() {
    vec4 world = model * vec4(position, 1.0);
    worldPosition = world.xyz;
    worldNormal = norm_mat * normal;
    baseColour = colour;
    gl_Position = proj * (view * world);
}
