#!/usr/bin/env bash
# What `make run` does (scripts/run-app), with a stand-in for the app that calls the service it
# was pointed at: the local service starts on a free loopback port with its state file, the app
# gets its origin, the app's exit status is kept, and the service stops when the app ends. With
# TARNO_SERVICE_ORIGIN set, nothing else starts. It runs from a stand-in project root without
# TARNO_BUILD_DIR, as `make run` does, and checks that the README names the state file it made.
# Usage: run_app_test.sh RUN_APP LOCAL_SERVICE
source "$(dirname "$0")/../../shell-tests/checks.sh"
run_app=$1
service=$2

readme=$(dirname "$run_app")/../README.md
build=$work/build/debug
mkdir -p "$build/packages/desktop" "$build/tools/test-service"
ln -s "$service" "$build/tools/test-service/tarno-local-service"
cat >"$build/packages/desktop/tarno-chat" <<'APP'
#!/usr/bin/env bash
# The app's stand-in: asks the service for its realtime address, then exits with status 3.
echo "origin=$TARNO_SERVICE_ORIGIN" >"$APP_LOG"
authority=${TARNO_SERVICE_ORIGIN#http://}
if exec 3<>"/dev/tcp/${authority%:*}/${authority##*:}"; then
  printf 'POST /api/realtime/ws-url HTTP/1.1\r\nHost: %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n' \
    "$authority" >&3
  cat <&3 >>"$APP_LOG"
fi
exit 3
APP
chmod +x "$build/packages/desktop/tarno-chat"

# Without TARNO_SERVICE_ORIGIN: the local service is started and stopped.
export APP_LOG=$work/app.log
(cd "$work" && env -u TARNO_SERVICE_ORIGIN "$run_app" >"$work/out.log" 2>&1)
status=$?
[[ $status == 3 ]] || fail "run-app exited with $status, not the app's 3"
origin=$(sed -n 's/^origin=//p' "$APP_LOG")
[[ $origin =~ ^http://127\.0\.0\.1:[0-9]+$ ]] || fail "the app got the origin '$origin'"
grep -q "\"ws://127.0.0.1:${origin##*:}\"" "$APP_LOG" || fail "the service did not answer the app"
grep -q "sign in as demo@tarno.localhost with the password " "$work/out.log" ||
  fail "the demo password was not printed"
state=build/debug/local-service/state.json
[[ -s $work/$state ]] || fail "no state file at $state"
for doc in "$readme" "$run_app"; do
  grep -q "${state%/state.json}" "$doc" || fail "$(basename "$doc") does not name $state"
done
authority=${origin#http://}
if [[ -n $authority ]] && (exec 3<>"/dev/tcp/${authority%:*}/${authority##*:}") 2>/dev/null; then
  fail "the local service still listens after the app ended"
fi

# With TARNO_SERVICE_ORIGIN set: only the app starts, with that origin.
rm -rf "$build/local-service" "$APP_LOG"
(cd "$work" && TARNO_SERVICE_ORIGIN=http://127.0.0.1:9 "$run_app" \
  >"$work/out.log" 2>&1)
[[ $(sed -n 's/^origin=//p' "$APP_LOG") == "http://127.0.0.1:9" ]] ||
  fail "the app did not get the origin that was set"
[[ ! -e $build/local-service ]] || fail "the local service was started"

# Without a Secret Service on the session bus (here: no session bus at all), the start says so.
(cd "$work" && env -u DBUS_SESSION_BUS_ADDRESS TARNO_SERVICE_ORIGIN=http://127.0.0.1:9 \
  DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus "$run_app" >"$work/out.log" 2>&1)
grep -q "no Secret Service runs on this session bus" "$work/out.log" ||
  fail "the missing Secret Service was not named"

((failures == 0)) && echo "run-app: all checks passed"
exit $((failures > 0))
