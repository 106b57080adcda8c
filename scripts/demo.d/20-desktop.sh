# The desktop: the screen, the running applications and their windows, and
# the windows under a point. Needs an X display.
echo
echo "== The desktop =="
if [ -z "${DISPLAY:-}" ] || ! "$top/build/tembro-helper" info | grep -q '"screenRecording":true'; then
  echo "No X display here, so every desktop command answers as on an empty desktop:"
  show info
  echo
  echo "To see them on a real one, run the demonstration under a private Xvfb"
  echo "with a window manager:  scripts/with-x --wm scripts/run"
else
  # A window of the project's own test client, so that there is something
  # to list; it goes when the scene ends.
  demo_client=""
  if [ -x "$top/build/tembro-xclient" ]; then
    "$top/build/tembro-xclient" --window "name=Demo window,x=200,y=150,w=480,h=320" </dev/null >/dev/null &
    demo_client=$!
    sleep 1
  fi
  show info
  show apps
  show hit '{"x":400,"y":300}'
  if [ -n "$demo_client" ]; then kill "$demo_client" 2>/dev/null || true; fi
fi
