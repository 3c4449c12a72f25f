# Sourced by the window benchmarks: `start_xvfb FOLDER [Xvfb options…]`
# starts a private Xvfb that writes its display number into FOLDER, sets
# xvfb_pid (the caller's clean-up stops it by that id) and exports DISPLAY.
start_xvfb() {
  local folder=$1
  shift
  Xvfb -displayfd 3 "$@" -screen 0 1280x1024x24 -nolisten tcp 3> "$folder/display" 2> /dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$folder/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -1 "$folder/display")"
}
