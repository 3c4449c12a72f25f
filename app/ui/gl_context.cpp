/*
 * Gives a window an OpenGL 3.3 core context in one of two ways: one made here through GLX on a
 * plain X window, or the one GLFW makes with its window. choose decides before the window is
 * created, by setting GLFW's window hints, and attach completes the decision afterwards. From then
 * on a null context_ means GLFW's way, and the other methods branch on it. If attach fails, the
 * hints have been switched to GLFW, and the caller needs a new window to attach.
 */
#include "app/ui/gl_context.h"

#include <cstring>
#include <string_view>

#include <GLFW/glfw3.h>
// After GLFW's header: Xlib's macros would clash with names there.
#include <GL/glx.h>

// GLFW's native access for X11 and GLX, as glfw3native.h declares it
// (that header would want the Xrandr headers as well).
extern "C" {
// With C linkage the linker matches these by name alone, so it would not notice a signature that
// differs from GLFW's.
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
GLXWindow glfwGetGLXWindow(GLFWwindow* window);
}

namespace tolvane::ui {

namespace {

// Compares whole names in a space-separated list. A plain substring search would find
// GLX_EXT_swap_control inside GLX_EXT_swap_control_tear.
bool listed(const char* extensions, std::string_view name) {
  // A null list counts as empty, so nothing is listed in it.
  std::string_view all = extensions ? extensions : "";
  while (!all.empty()) {
    const std::size_t end = all.find(' ');
    if (all.substr(0, end) == name) return true;
    // The last name has no space after it; it has been compared by now, since substr with npos
    // takes the rest.
    if (end == std::string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return false;
}

GLXFBConfig config_of(void* config) { return static_cast<GLXFBConfig>(config); }
GLXContext context_of(void* context) { return static_cast<GLXContext>(context); }

// Set by the error handler while the context is made: the server refused it.
bool refused = false;

}  // namespace

GlContext::~GlContext() { close(); }

void GlContext::use_glfw() {
  // A null config_ is what tells attach that GLFW brings the context. The hints take effect at the
  // next window creation and do nothing for a window that already exists.
  config_ = nullptr;
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
}

void GlContext::choose() {
  display_ = glfwGetX11Display();
  int major = 0, minor = 0, error_base = 0, event_base = 0;
  // The display is null when GLFW is not running on X11. Framebuffer configurations came with GLX
  // 1.3, so version 1.2 gives 12 and falls back, while 1.4 gives 14 and goes on.
  if (display_ == nullptr || !glXQueryExtension(display_, &error_base, &event_base) ||
      !glXQueryVersion(display_, &major, &minor) || major * 10 + minor < 13)
    return use_glfw();
  screen_ = DefaultScreen(display_);
  const char* extensions = glXQueryExtensionsString(display_, screen_);
  // The first extension supplies the creation call that takes attributes, the second the profile
  // mask; attach uses both.
  if (!listed(extensions, "GLX_ARB_create_context") || !listed(extensions, "GLX_ARB_create_context_profile"))
    return use_glfw();
  // A window that GLFW creates without a client API gets the default visual, and GLX can only bind
  // a context to a window whose visual fits its configuration.
  const VisualID visual = XVisualIDFromVisual(DefaultVisual(display_, screen_));
  const int wanted[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                        GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display_, screen_, wanted, &count);
  // The first match wins, in the order GLX sorted them. The sizes asked for are minimums and do
  // not exclude multisampling, hence the separate test for zero samples.
  for (int i = 0; configs && i < count && config_ == nullptr; ++i) {
    int id = 0, samples = 0;
    glXGetFBConfigAttrib(display_, configs[i], GLX_VISUAL_ID, &id);
    glXGetFBConfigAttrib(display_, configs[i], GLX_SAMPLES, &samples);
    if (static_cast<VisualID>(id) == visual && samples == 0) config_ = configs[i];
  }
  // Frees only the array; the configuration kept in config_ remains valid.
  if (configs) XFree(configs);
  if (config_ == nullptr) return use_glfw();
  // Keeps GLFW from making a context of its own, leaving the window free for the one attach
  // creates.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
}

bool GlContext::attach(GLFWwindow* window) {
  window_ = window;
  // GLFW's context came with the window, so there is nothing to create.
  if (config_ == nullptr) return true;
  drawable_ = glfwGetX11Window(window);
  // The lookup may give a non-null pointer even for a function the driver lacks, so it is the
  // extension test in choose that shows the call is supported.
  const auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
      glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                            GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  GLXContext made = nullptr;
  if (create != nullptr && drawable_ != 0) {
    // A context the server refuses is an X error, which would otherwise
    // end the process.
    XSync(display_, False);
    // The sync before this lets errors of earlier requests reach the previous handler, so that
    // they are not mistaken for a refusal of this context.
    refused = false;
    // Xlib takes a plain function pointer, so the lambda can capture nothing and reports through
    // the file-level flag.
    const XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) {
      refused = true;
      return 0;
    });
    made = create(display_, config_of(config_), nullptr, True, attributes);
    // Requests are buffered and errors arrive later; waiting here brings any error in while the
    // temporary handler is still installed.
    XSync(display_, False);
    XSetErrorHandler(before);
    // The client library can return a handle although the server refused the request, so a
    // non-null result alone does not mean success.
    if (refused && made != nullptr) {
      glXDestroyContext(display_, made);
      made = nullptr;
    }
  }
  // The window was created without a context and cannot gain one from GLFW later. Forgetting it
  // and setting the hints prepares for the window the caller has to create in its place.
  if (made == nullptr) {
    window_ = nullptr;
    drawable_ = 0;
    use_glfw();
    return false;
  }
  context_ = made;
  return true;
}

// Ends only a context made here; GLFW's goes with its window. It needs the X display still open,
// so it has to run before GLFW is terminated. A second call finds context_ null and does nothing.
void GlContext::close() {
  if (context_ == nullptr) return;
  // GLX puts off destroying a context that is still current, so it is unbound first.
  if (glXGetCurrentContext() == context_of(context_)) glXMakeCurrent(display_, None, nullptr);
  glXDestroyContext(display_, context_of(context_));
  context_ = nullptr;
}

void GlContext::make_current() const {
  if (context_ == nullptr) {
    glfwMakeContextCurrent(window_);
    return;
  }
  glXMakeCurrent(display_, drawable_, context_of(context_));
}

void GlContext::release() const {
  if (context_ == nullptr) {
    glfwMakeContextCurrent(nullptr);
    return;
  }
  glXMakeCurrent(display_, None, nullptr);
}

bool GlContext::current() const {
  // Without the null test, having no window and no current context would compare equal and count
  // as current.
  if (context_ == nullptr) return window_ != nullptr && glfwGetCurrentContext() == window_;
  return glXGetCurrentContext() == context_of(context_);
}

void GlContext::swap() const {
  if (context_ == nullptr) {
    glfwSwapBuffers(window_);
    return;
  }
  glXSwapBuffers(display_, drawable_);
}

void GlContext::swap_interval(int interval) const {
  if (context_ == nullptr) {
    glfwSwapInterval(interval);
    return;
  }
  // In GLFW's order of preference.
  const char* extensions = glXQueryExtensionsString(display_, screen_);
  if (listed(extensions, "GLX_EXT_swap_control")) {
    // This variant names its drawable; the two below act on the current context, so make_current
    // has to come first for them. When none of the extensions is listed, the interval stays as it
    // was.
    if (auto set = reinterpret_cast<PFNGLXSWAPINTERVALEXTPROC>(proc("glXSwapIntervalEXT")))
      set(display_, drawable_, interval);
  } else if (listed(extensions, "GLX_MESA_swap_control")) {
    if (auto set = reinterpret_cast<PFNGLXSWAPINTERVALMESAPROC>(proc("glXSwapIntervalMESA")))
      set(static_cast<unsigned>(interval));
  } else if (listed(extensions, "GLX_SGI_swap_control") && interval > 0) {
    // The SGI call accepts only positive intervals, so a request for 0 leaves the setting
    // unchanged here.
    if (auto set = reinterpret_cast<PFNGLXSWAPINTERVALSGIPROC>(proc("glXSwapIntervalSGI"))) set(interval);
  }
}

// GLFW's query needs a current context. The other way searches only the GLX list, so the name has
// to be that of a GLX extension.
bool GlContext::has_extension(const char* name) const {
  if (context_ == nullptr) return glfwExtensionSupported(name) == GLFW_TRUE;
  return listed(glXQueryExtensionsString(display_, screen_), name);
}

// A non-null result does not prove support; check has_extension before calling what it returns.
GlContext::Proc GlContext::proc(const char* name) const {
  if (context_ == nullptr) return glfwGetProcAddress(name);
  return glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
}

// Falls back to asking GLFW when no display has been stored.
_XDisplay* GlContext::display() const { return display_ ? display_ : glfwGetX11Display(); }

unsigned long GlContext::drawable() const {
  // GLFW wraps its X window in a separate GLX window, and that is the drawable its context renders
  // to; on the other way the X window itself serves. With no window the result is 0.
  if (context_ == nullptr) return window_ != nullptr ? glfwGetGLXWindow(window_) : 0;
  return drawable_;
}

}  // namespace tolvane::ui
