#pragma once
// The window's OpenGL 3.3 core context. Where the screen's own visual has
// a double-buffered RGBA configuration, the context is made here with GLX
// for a window that GLFW opens without one: GLFW's own choice reads every
// attribute of every configuration the server offers, and the driver
// finds each one by walking its list of them (some twenty milliseconds
// for the 840 of a software renderer, before the first frame). Elsewhere
// GLFW makes it, and this passes its calls on.

#include <cstdint>

struct GLFWwindow;
struct _XDisplay;

namespace tolvane::ui {

class GlContext {
 public:
  GlContext() = default;
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // After GLFW starts, before the window opens: looks for the
  // configuration and sets GLFW's hints for the window, one without a
  // context when it was found, else GLFW's own OpenGL 3.3 core context.
  void choose();
  // Once the window is open: makes our context for it, or takes GLFW's.
  // False when ours could not be made: the window is to be opened again
  // (`choose` has set GLFW's hints for its own context then).
  bool attach(GLFWwindow* window);
  // Lets the context go before the window is destroyed.
  void close();

  // On the calling thread.
  void make_current() const;
  void release() const;
  bool current() const;

  void swap() const;
  void swap_interval(int interval) const;
  // A GLX extension of the screen, and a GLX or OpenGL function.
  bool has_extension(const char* name) const;
  using Proc = void (*)();
  Proc proc(const char* name) const;
  _XDisplay* display() const;
  // What GLX draws to: the window (ours) or GLFW's GLX window.
  unsigned long drawable() const;

 private:
  // The context GLFW makes, when ours is not.
  void use_glfw();

  GLFWwindow* window_ = nullptr;
  _XDisplay* display_ = nullptr;
  int screen_ = 0;
  void* config_ = nullptr;   // the GLXFBConfig chosen; none for GLFW's
  void* context_ = nullptr;  // the GLXContext made; none for GLFW's
  unsigned long drawable_ = 0;
};

}  // namespace tolvane::ui
