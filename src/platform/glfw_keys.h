#pragma once
// GLFW key codes and modifier bits as the platform's records. Letters, digits and
// punctuation follow the active keyboard layout where GLFW can name the key.

#include "platform/input.h"

struct GLFWwindow;

namespace plume {

Key key_from_glfw(int key, int scancode);
Modifiers modifiers_from_glfw(int mods);
// The modifier state of the window right now (for events that carry no modifier bits).
Modifiers current_modifiers(GLFWwindow* window);

}  // namespace plume
