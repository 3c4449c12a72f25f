#include "app/ui/input_mark.h"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// GLFW's native access for X11, as glfw3native.h declares it (that header
// would want the Xrandr headers as well).
extern "C" {
Display* glfwGetX11Display(void);
::Window glfwGetX11Window(GLFWwindow* window);
}

namespace tolvane::ui {

struct InputMark::X {
  Display* display = nullptr;
  ::Window window = 0;
  Atom mark = 0;
};

std::unique_ptr<InputMark> InputMark::watch(GLFWwindow* window) {
  auto x = std::make_unique<X>();
  x->display = glfwGetX11Display();
  x->window = glfwGetX11Window(window);
  if (x->display == nullptr || x->window == 0) return nullptr;
  x->mark = XInternAtom(x->display, "_TOLVANE_INPUT_MARK", False);
  return std::unique_ptr<InputMark>(new InputMark(std::move(x)));
}

InputMark::InputMark(std::unique_ptr<X> x) : x_(std::move(x)) {}
InputMark::~InputMark() = default;

namespace {

std::uint64_t read_mark(Display* display, ::Window window, Atom mark, std::uint64_t otherwise) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::uint64_t value = otherwise;
  if (XGetWindowProperty(display, window, mark, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && items == 1) value = *reinterpret_cast<const unsigned long*>(data);
    XFree(data);
  }
  return value;
}

}  // namespace

void InputMark::catch_up() {
  // The reply comes after the events sent before the mark, which the poll
  // then hands on. The poll may also take the notice of a newer mark, which
  // would then wake no wait: the mark is read again until it holds still.
  value_ = read_mark(x_->display, x_->window, x_->mark, value_);
  for (;;) {
    glfwPollEvents();
    const std::uint64_t again = read_mark(x_->display, x_->window, x_->mark, value_);
    if (again == value_) break;
    value_ = again;
  }
}

}  // namespace tolvane::ui
