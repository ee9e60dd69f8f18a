// Quellmoor 9 vertex stage: clip position for the raster, and everything of the lighting that is
// the same all over a face, so that the fragment stage is left with the specular highlight only.
#version 450 core

layout(location = 0) in vec3 position;  // model coordinates
layout(location = 1) in vec3 colour;
layout(location = 2) in vec3 normal;    // model coordinates, unit length

uniform mat4 model;
uniform mat4 view;
uniform mat4 proj;
uniform mat3 norm_mat;  // transpose of the inverse of model's upper-left 3 x 3

// The viewer sends the eye position to uniform location 0.
layout(location = 0) uniform vec3 eyePosition;

// From above, in front and to the right, so that top, sides and ends differ.
const vec3 towardsLight = vec3(0.3713907, 0.7427814, 0.5570860);  // normalize(2, 4, 3)
const float ambient = 0.30;
const float diffuseStrength = 0.70;
const float specularStrength = 0.20;

// The walls' faces are flat and every vertex of a face carries the face's
// normal and colour, so whatever depends on those alone is one value per face
// and needs no interpolation.
out vec3 towardsEye;                 // eye minus position: affine, so interpolated exactly
flat out vec3 faceNormal;            // unit, turned towards the eye
flat out vec3 litColour;             // ambient and diffuse light
flat out float highlightStrength;    // 0 on faces turned away from the light

void main() {
    vec4 world = model * vec4(position, 1.0);
    towardsEye = eyePosition - world.xyz;
    vec3 n = normalize(norm_mat * normal);
    // Faces seen from behind (through the open bottoms, or the mirrored wall's
    // reversed winding) are lit as the side that faces the eye; on a plane the
    // eye is on the same side from every point.
    if (dot(n, towardsEye) < 0.0) n = -n;
    faceNormal = n;

    float diffuse = max(dot(n, towardsLight), 0.0);
    litColour = colour * (ambient + diffuseStrength * diffuse);
    highlightStrength = diffuse > 0.0 ? specularStrength : 0.0;
    gl_Position = proj * (view * world);
}
