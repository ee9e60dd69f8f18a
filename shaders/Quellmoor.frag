// Quellmoor 9 fragment stage: one directional light; ambient and diffuse come lit per face from the
// vertex stage, the Blinn-Phong highlight (shininess 24) is added per pixel.
#version 450 core

in vec3 towardsEye;
flat in vec3 faceNormal;
flat in vec3 litColour;
flat in float highlightStrength;

out vec4 fragColour;

// The vertex stage's light: normalize(2, 4, 3).
const vec3 towardsLight = vec3(0.3713907, 0.7427814, 0.5570860);

void main() {
    vec3 halfway = normalize(towardsLight + normalize(towardsEye));
    float s = max(dot(faceNormal, halfway), 0.0);
    // s to the 24th by squaring: pow would cost a log and an exponential per pixel.
    float s2 = s * s;
    float s4 = s2 * s2;
    float s8 = s4 * s4;
    float specular = s8 * s8 * s8;
    fragColour = vec4(litColour + vec3(highlightStrength * specular), 1.0);
}
