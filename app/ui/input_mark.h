#pragma once
// The mark a window test leaves on the window after the events it sends:
// a number in the window's _TOLVANE_INPUT_MARK property. Reading it is a
// round trip to the display, so every event sent before the mark has come
// in by then; the frame drawn after that reports the number, and the test
// knows its events were handled and drawn.

#include <cstdint>
#include <memory>

struct GLFWwindow;

namespace tolvane::ui {

class InputMark {
 public:
  // None when the window is not on an X display.
  static std::unique_ptr<InputMark> watch(GLFWwindow* window);
  ~InputMark();
  InputMark(const InputMark&) = delete;
  InputMark& operator=(const InputMark&) = delete;

  // Reads the mark and hands the events that came before it to the window's
  // callbacks, so the next frame sees them.
  void catch_up();
  // The mark last read; 0 before any.
  std::uint64_t value() const { return value_; }

 private:
  struct X;
  explicit InputMark(std::unique_ptr<X> x);
  std::unique_ptr<X> x_;
  std::uint64_t value_ = 0;
};

}  // namespace tolvane::ui
