# A private sound server for scripts, to be sourced (POSIX sh). It is whichever kind the machine
# has: PulseAudio, or else PipeWire with its pulse server under a D-Bus session bus of its own.
# Its processes and the clients run through sound_server_run get their own HOME and XDG folders
# under one folder, so nothing reaches the user's home, server or bus.
#
#   sound_server_start FOLDER SINK [KIND]
#                                    starts it in FOLDER (which must exist) with a null sink SINK
#                                    as its default output; KIND (pulseaudio or pipewire) picks
#                                    one of two installed; on failure says why, prints the
#                                    server's log and returns 1
#   sound_server_run COMMAND...      runs a client of it (PULSE_SERVER set, private folders); to
#                                    know a background client's id, run it as
#                                    ( sound_server_exec=1; sound_server_run COMMAND... ) &
#   sound_server_stop                ends the processes it started, by their ids
#   sound_server_address             the address for PULSE_SERVER, once started

sound_server_pids=""
sound_server_folder=""

sound_server_address() {
  echo "unix:$sound_server_socket"
}

# Runs a command with the private variables: after "server" without PULSE_SERVER, after
# "client" with it.
sound_server_env() {
  if [ "$1" = server ]; then pulse="-u PULSE_SERVER"; else pulse="PULSE_SERVER=unix:$sound_server_socket"; fi
  shift
  # $pulse unquoted on purpose: one option and its argument, or one assignment without spaces.
  # With sound_server_exec set, in a subshell of its own, the command takes that subshell's
  # process: $! of "( sound_server_exec=1; sound_server_run ... ) &" is then its own id.
  ${sound_server_exec:+exec} env -u PULSE_COOKIE -u PULSE_CLIENTCONFIG -u PIPEWIRE_REMOTE -u PIPEWIRE_RUNTIME_DIR $pulse \
    HOME="$sound_server_folder/home" XDG_CONFIG_HOME="$sound_server_folder/config" \
    XDG_RUNTIME_DIR="$sound_server_folder/runtime" XDG_STATE_HOME="$sound_server_folder/state" \
    XDG_CACHE_HOME="$sound_server_folder/cache" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$sound_server_folder/runtime/bus" "$@"
}

sound_server_run() {
  sound_server_env client "$@"
}

# Starts a server process in the background, its output in FOLDER/NAME.log.
sound_server_spawn() {
  name=$1
  shift
  (
    sound_server_exec=1
    sound_server_env server "$@" > "$sound_server_folder/$name.log" 2>&1
  ) &
  sound_server_pids="$! $sound_server_pids"
}

# Waits up to 10 s for `pactl info` to answer; the server's log on failure.
sound_server_wait() {
  tries=0
  until sound_server_run pactl info > /dev/null 2>&1; do
    tries=$((tries + 1))
    gone=""
    for pid in $sound_server_pids; do kill -0 "$pid" 2> /dev/null || gone=1; done
    if [ -n "$gone" ] || [ "$tries" -gt 100 ]; then
      if [ -n "$gone" ]; then
        echo "The private sound server exited at start. Its log:" >&2
      else
        echo "The private sound server did not answer within 10 s. Its log:" >&2
      fi
      for log in "$sound_server_folder"/*.log; do
        echo "--- $(basename "$log")" >&2
        cat "$log" >&2
      done
      return 1
    fi
    sleep 0.1
  done
}

sound_server_start() {
  sound_server_folder=$1
  sink=$2
  kind=${3:-}
  if [ -z "$kind" ]; then
    if command -v pulseaudio > /dev/null; then kind=pulseaudio; else kind=pipewire; fi
  fi
  for d in home config state cache runtime; do mkdir -p "$sound_server_folder/$d"; done
  chmod 700 "$sound_server_folder/runtime"
  if [ "$kind" = pulseaudio ] && command -v pulseaudio > /dev/null; then
    sound_server_socket="$sound_server_folder/runtime/native"
    sound_server_spawn pulseaudio pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
      --use-pid-file=no --system=no --log-target=stderr \
      --load="module-null-sink sink_name=$sink" \
      --load="module-native-protocol-unix auth-anonymous=1 socket=$sound_server_socket"
    sound_server_wait || return 1
  elif [ "$kind" = pipewire ] && command -v pipewire-pulse > /dev/null && command -v wireplumber > /dev/null &&
    command -v dbus-daemon > /dev/null; then
    sound_server_socket="$sound_server_folder/runtime/pulse/native"
    # WirePlumber links no stream without a session bus.
    sound_server_spawn dbus dbus-daemon --session --nofork --nopidfile \
      --address="unix:path=$sound_server_folder/runtime/bus"
    sound_server_spawn pipewire pipewire
    tries=0
    until [ -S "$sound_server_folder/runtime/pipewire-0" ]; do
      tries=$((tries + 1))
      [ "$tries" -gt 100 ] && break  # the wait below reports it, with the logs
      sleep 0.1
    done
    sound_server_spawn wireplumber wireplumber
    sound_server_spawn pipewire-pulse pipewire-pulse
    sound_server_wait || return 1
    sound_server_run pactl load-module module-null-sink sink_name="$sink" > /dev/null || return 1
    tries=0
    until [ "$(sound_server_run pactl get-default-sink 2> /dev/null)" = "$sink" ]; do
      sound_server_run pactl set-default-sink "$sink"
      tries=$((tries + 1))
      [ "$tries" -gt 100 ] && { echo "WirePlumber did not make $sink the default output." >&2; return 1; }
      sleep 0.1
    done
  else
    echo "No $kind sound server is installed (pulseaudio, or pipewire-pulse with wireplumber and dbus-daemon)." >&2
    return 1
  fi
  sound_server_run pactl set-default-sink "$sink"
}

sound_server_stop() {
  for pid in $sound_server_pids; do
    kill "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  sound_server_pids=""
}

# Makes the rest of the calling script a client of the private server only, with its folders.
sound_server_export() {
  export HOME="$sound_server_folder/home" XDG_CONFIG_HOME="$sound_server_folder/config" \
    XDG_RUNTIME_DIR="$sound_server_folder/runtime" XDG_STATE_HOME="$sound_server_folder/state" \
    XDG_CACHE_HOME="$sound_server_folder/cache" PULSE_SERVER="unix:$sound_server_socket" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$sound_server_folder/runtime/bus"
  unset PULSE_COOKIE PULSE_CLIENTCONFIG PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR
}
