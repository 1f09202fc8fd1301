# Sourced by the whole-process scripts: a display for a window run. Uses $DISPLAY when there is
# one, else starts a private Xvfb at 1920x1080 (stopped when the script exits). With
# headless=--headless set, nothing is started. Sounds go to SDL's dummy device unless
# SDL_AUDIODRIVER says otherwise.
xvfb_pid=""
stop_display() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
if [ -z "${headless:-}" ]; then
    if [ -z "${DISPLAY:-}" ]; then
        command -v Xvfb >/dev/null || { echo "needs a display or Xvfb (apt-get install xvfb)"; exit 1; }
        export DISPLAY=:$(( 90 + RANDOM % 100 ))
        # -noreset: as on a desktop, where other clients keep the server up, it does not reset
        # (and compile its keyboard map again) each time the game, its only client, exits.
        Xvfb "$DISPLAY" -screen 0 1920x1080x24 -noreset >/dev/null 2>&1 &
        xvfb_pid=$!
        sleep 1
    fi
    unset SDL_VIDEODRIVER
fi
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
