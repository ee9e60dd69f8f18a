// Quellmoor 9 fragment stage: one directional light, ambient + diffuse + Blinn-Phong specular.
#version 450 core

// The viewer sends the eye position to uniform location 0.
layout(location = 0) uniform vec3 eyePosition;

in vec3 worldPosition;
in vec3 worldNormal;
in vec3 baseColour;

out vec4 fragColour;

// From above, in front and to the right, so that top, sides and ends differ.
const vec3 towardsLight = vec3(0.3713907, 0.7427814, 0.5570860);  // normalize(2, 4, 3)
const float ambient = 0.30;
const float diffuseStrength = 0.70;
const float specularStrength = 0.20;
const float shininess = 24.0;

void main() {
    vec3 towardsEye = normalize(eyePosition - worldPosition);
    vec3 n = normalize(worldNormal);
    // Faces seen from behind (through the open bottoms, or the mirrored wall's
    // reversed winding) are lit as the side that faces the eye.
    if (dot(n, towardsEye) < 0.0) n = -n;

    float diffuse = max(dot(n, towardsLight), 0.0);
    vec3 halfway = normalize(towardsLight + towardsEye);
    float specular = diffuse > 0.0 ? pow(max(dot(n, halfway), 0.0), shininess) : 0.0;

    vec3 lit = baseColour * (ambient + diffuseStrength * diffuse) + vec3(specularStrength * specular);
    fragColour = vec4(lit, 1.0);
}
