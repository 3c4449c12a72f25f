#pragma once
// The pointer's scale for a GLFW window whose input the interaction layer
// is fed (attach_glfw_input).

struct GLFWwindow;

namespace tolvane::ui {

// The points in one of the window's screen units, for the pointer's
// positions (GLFW gives them in screen units: pixels on X11, points where
// the system scales the framebuffer). Kept for the window whether or not
// its input is fed yet.
void set_glfw_pointer_scale(GLFWwindow* window, float points_per_unit);

}  // namespace tolvane::ui
