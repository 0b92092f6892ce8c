#!/usr/bin/env bash
# scripts/check-alone against a project of one file, from where `make test` may run: a full clone,
# clones of depth 1, 2 and 3 (which lack the commit every file was last checked at), shallow
# clones with several remotes, a shallow clone whose remote is gone, asks for credentials (of an
# askpass program, of a credential helper that prompts at the terminal, or of one that has them
# stored) or never answers (and Ctrl-C typed during that fetch), Ctrl-C typed while a file is
# compiled, a clone git refuses, and a copy without git on its own, inside another checkout and
# inside a clone that holds the base. Every checkout is in a folder whose name holds a space and
# other characters. The push checked is two commits, the first breaking the file (it no longer
# includes what it uses), the second adding a line to the README. It fails wherever the history
# can be had; elsewhere it passes with one line that says nothing was checked. Never a silent
# pass.
# Usage: check_alone_test.sh CHECK_ALONE
source "$(dirname "$0")/checks.sh"
script=$1
stand_in=$(dirname "$0")/stand_in_remote.py
on_terminal=$(cd "$(dirname "$0")" && pwd)/on_terminal.py

export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@tarno.localhost
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@tarno.localhost
# Nothing above the scratch folder counts as a checkout, wherever it is.
export GIT_CEILING_DIRECTORIES=$work
unset GIT_ASKPASS SSH_ASKPASS GIT_TERMINAL_PROMPT GIT_DIR GIT_WORK_TREE
commit() { git -C "$origin" add -A && git -C "$origin" commit -q -m "$1"; }
# Where the checkouts are: a name with a space and characters the shell, cmake's quoting of
# paths, ninja and sed each read as their own (cmake itself takes no ", \, ;, | or "$(").
here=$work/"sp ace 'q' \$HOME & (1) [2] #3 %4 !5 =,~ é: \`6\`"
mkdir -p "$here"

origin=$work/origin
mkdir -p "$origin/scripts"
cp "$script" "$origin/scripts/check-alone"
cat >"$origin/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(alone CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(alone STATIC alone.cpp)
# g++'s configuration precompiles a header, as the project's does.
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
  target_precompile_headers(alone PRIVATE <vector>)
endif()
EOF
printf '#include <string>\n\nstd::string name() { return "alone"; }\n' >"$origin/alone.cpp"
echo "A project of one file." >"$origin/README.md"
git init -q -b main "$origin"
commit "every file checked here"
printf '# The newest commit at which every file was checked.\n%s\n' \
  "$(git -C "$origin" rev-parse HEAD)" >"$origin/scripts/check-alone.base"
commit "the base named"
echo "Built with CMake." >>"$origin/README.md"
commit "a line"
sed -i '/#include <string>/d' "$origin/alone.cpp"
commit "alone.cpp without its include"
echo "Checked alone." >>"$origin/README.md"
commit "another line"

# run NAME FOLDER [ARGUMENT...]: check-alone's exit status in $status, its output in $out.
run() {
  local name=$1 folder=$2
  shift 2
  out=$(cd "$folder" && timeout 300 scripts/check-alone "$@" 2>&1 </dev/null)
  status=$?
  echo "--- $name: exit $status"
  echo "$out"
}
# A run that checked alone.cpp and failed on it.
caught() {
  [[ $status == 1 ]] || fail "$1: exit $status, not 1"
  grep -q "alone.cpp.*error" <<<"$out" || fail "$1: alone.cpp was not found not to compile"
}
# A run that checked nothing and said so, and how to check.
told() {
  [[ $status == 0 ]] || fail "$1: exit $status, not 0"
  grep -q "no file was checked alone; to check: .*scripts/check-alone" <<<"$out" ||
    fail "$1: no line said that nothing was checked"
}

git clone -q "file://$origin" "$here/full"
run "full clone" "$here/full"
caught "full clone"
grep -q "1 source files changed since" <<<"$out" || fail "full clone: not counted from the base"
grep -q "precompiled header" <<<"$out" || fail "full clone: its precompiled header was not built"

for depth in 1 2 3; do
  git clone -q --depth "$depth" "file://$origin" "$here/depth-$depth"
  run "depth $depth" "$here/depth-$depth"
  caught "depth $depth"
  grep -q "fetching its history" <<<"$out" || fail "depth $depth: no history fetched"
done

# shallow NAME [CLONE-OPTION...]: a depth-2 clone of the origin at $here/NAME.
shallow() {
  local name=$1
  shift
  git clone -q --depth 2 "$@" "file://$origin" "$here/$name"
}

# The history comes from the branch's remote, else origin, before a remote listed first.
shallow backup
git -C "$here/backup" remote add backup "file://$work/gone"
shallow detached
git -C "$here/detached" remote add backup "file://$work/gone"
git -C "$here/detached" checkout -q --detach
shallow upstream --origin upstream
git -C "$here/upstream" remote add origin "file://$work/gone"
for name in backup detached upstream; do
  run "depth 2, $name: remotes $(git -C "$here/$name" remote | paste -sd,)" "$here/$name"
  caught "$name"
done

shallow orphan
git -C "$here/orphan" remote set-url origin "file://$work/gone"
run "depth 2, its remote gone" "$here/orphan"
told "depth 2, its remote gone"

# serve MODE [ROOT]: a stand-in remote on loopback; its port in $port, what else it prints on
# the file descriptor $said.
servers=()
trap 'kill "${servers[@]}" 2>/dev/null; rm -rf "$work"' EXIT
serve() {
  exec {said}< <(python3 "$stand_in" "$1" 600 "${2:-}")
  servers+=($!)
  read -r -t 60 port <&"$said" || fail "the stand-in remote $1 did not start"
}

# A remote that asks for credentials: no askpass program is asked, however it is named.
serve refuse
askpass=$work/askpass
printf '#!/bin/sh\necho "$*" >>"%s"\necho secret\n' "$work/asked" >"$askpass"
chmod +x "$askpass"
shallow asks
git -C "$here/asks" remote set-url origin "http://127.0.0.1:$port/origin.git"
for named in GIT_ASKPASS SSH_ASKPASS core.askPass; do
  rm -f "$work/asked"
  if [[ $named == core.askPass ]]; then
    git -C "$here/asks" config core.askPass "$askpass"
  else
    export "$named=$askpass"
  fi
  run "asks for credentials, $named set" "$here/asks"
  [[ $named == core.askPass ]] || unset "$named"
  [[ ! -e "$work/asked" ]] || fail "$named was asked: $(cat "$work/asked")"
  told "asks for credentials, $named set"
done
git -C "$here/asks" config --unset core.askPass

# A credential helper that prompts at the terminal, where check-alone runs at one: the helper is
# asked, but cannot reach the terminal, so nothing prompts and nothing waits for a person.
helper=$work/helper
cat >"$helper" <<EOF
#!/bin/bash
[[ \$1 == get ]] || exit 0
echo asked >>"$work/helper.log"
trap '' TTIN # a read from a terminal it is in the background of fails rather than stops
printf 'helper password: ' >/dev/tty && read -r answer </dev/tty &&
  printf 'username=tarno\npassword=%s\n' "\$answer"
EOF
chmod +x "$helper"
git -C "$here/asks" config credential.helper "$helper"
out=$(cd "$here/asks" && timeout 300 python3 "$on_terminal" "helper password: " typed \
  scripts/check-alone 2>&1 </dev/null)
status=$?
if [[ $status == 77 ]]; then
  echo "--- a credential helper that prompts, at a terminal: skipped, no pseudo-terminal here: $out"
else
  echo "--- a credential helper that prompts, at a terminal: exit $status"
  echo "$out"
  grep -q asked "$work/helper.log" || fail "the credential helper was not asked"
  ! grep -q "helper password" <<<"$out" || fail "the credential helper prompted at the terminal"
  told "a credential helper that prompts, at a terminal"
fi

# A credential a helper has stored is still used, and the history fetched with it.
serve guard "$work"
shallow stored
git -C "$here/stored" remote set-url origin "http://127.0.0.1:$port/origin/.git"
printf 'http://tarno:stored@127.0.0.1:%s\n' "$port" >"$work/credentials"
git -C "$here/stored" config credential.helper "store --file=$work/credentials"
run "a credential stored in a helper" "$here/stored"
caught "a credential stored in a helper"
grep -q "fetching its history" <<<"$out" || fail "a credential stored in a helper: nothing fetched"

# ctrl_c NAME FOLDER READY [VARIABLE=VALUE...]: check-alone started in FOLDER (with the variables
# set) and, once the command READY succeeds, Ctrl-C typed: the terminal sends SIGINT to its
# foreground process group, here check-alone's own. A shell cannot trap a signal ignored when it
# started, as it is where this test runs in the background, so check-alone starts with SIGINT as
# a terminal has it. Its exit status in $status, its output in $out.
ctrl_c() {
  local name=$1 folder=$2 ready=$3 started
  shift 3
  set -m
  (cd "$folder" && exec env --default-signal=INT "$@" scripts/check-alone) >"$work/ctrl-c.log" \
    2>&1 </dev/null &
  started=$!
  set +m
  for _ in $(seq 600); do
    "$ready" && break
    kill -0 "$started" 2>/dev/null || break
    sleep 0.1
  done
  kill -INT -- "-$started" 2>/dev/null
  for _ in $(seq 600); do
    kill -0 "$started" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$started" 2>/dev/null; then
    fail "$name: check-alone still runs a minute after Ctrl-C"
    kill -KILL -- "-$started"
  fi
  wait "$started"
  status=$?
  out=$(cat "$work/ctrl-c.log")
  echo "--- $name: exit $status"
  echo "$out"
  [[ $status == 130 ]] || fail "$name: exit $status, not 130"
}
# gone COMMAND...: whether what the command finds is gone, or goes within 30 s: by the clock, as
# a fetch left running lasts until its 120 s limit, and on a busy machine a count of tries can
# outlast that.
gone() {
  local end=$((SECONDS + 30))
  while "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# A remote that never answers, and Ctrl-C once the fetch has reached it.
serve stall
stalled=$said
# A read that times out keeps the part of a line it had read, and the next read the rest: on a
# busy machine, a line can come in two parts.
heard=""
connected() {
  local part=""
  read -r -t 0.1 part <&"$stalled"
  heard+=$part
  [[ $heard == *accepted* ]]
}
shallow stalls
git -C "$here/stalls" remote set-url origin "http://127.0.0.1:$port/origin.git"
ctrl_c "Ctrl-C during the fetch" "$here/stalls" connected
! grep -q "no file was checked" <<<"$out" || fail "Ctrl-C during the fetch: it went on"
if ! gone pgrep -f "127.0.0.1:$port" >/dev/null; then
  fail "Ctrl-C during the fetch: the fetch was left running: $(pgrep -af "127.0.0.1:$port")"
  pkill -KILL -f "127.0.0.1:$port"
fi

# Ctrl-C while a file is checked: ninja catches SIGINT and fails, but the run ends with the
# signal, blames no file and checks no further configuration. The compiler stands still at
# alone.cpp, and says so.
compiler=$work/slow-c++
cat >"$compiler" <<EOF
#!/bin/bash
for argument; do
  [[ \$argument == */alone.cpp ]] && { echo \$\$ >"$work/compiling"; exec sleep 600; }
done
exec g++ "\$@"
EOF
chmod +x "$compiler"
compiling() { [[ -s "$work/compiling" ]]; }
git clone -q "file://$origin" "$here/interrupted"
ctrl_c "Ctrl-C while a file is checked" "$here/interrupted" compiling CXX="$compiler"
if ! compiling; then
  fail "Ctrl-C while a file is checked: no file was being checked"
elif ! gone kill -0 "$(cat "$work/compiling")" 2>/dev/null; then
  fail "Ctrl-C while a file is checked: the compiler was left running"
  kill -KILL "$(cat "$work/compiling")"
fi
! grep -q "does not compile by itself" <<<"$out" || fail "Ctrl-C while a file is checked: blamed it"
! grep -q "fuzz" <<<"$out" || fail "Ctrl-C while a file is checked: it went on to the next one"

# A clone git refuses is named as such, not taken for a source archive.
git clone -q "file://$origin" "$here/format"
git -C "$here/format" config core.repositoryformatversion 99
run "a repository format git does not know" "$here/format"
told "a repository format git does not know"
grep -q "git refuses this checkout (fatal: .*version" <<<"$out" ||
  fail "a repository format git does not know: not named as refused"
git clone -q "file://$origin" "$here/owned"
if chown -R 54321:54321 "$here/owned" 2>/dev/null; then
  run "a clone owned by another user" "$here/owned"
  told "a clone owned by another user"
  grep -q "refuses this checkout (fatal: detected dubious ownership.*safe.directory" <<<"$out" ||
    fail "a clone owned by another user: not named as refused, with what would check it"
else
  echo "--- a clone owned by another user: skipped, this user cannot give files away"
fi

# A source archive: on its own, inside a checkout with no commit, inside a clone of its history.
archive() {
  mkdir -p "$1"
  git -C "$origin" archive HEAD | tar -x -C "$1"
}
archive "$here/archive"
git init -q "$here/outer"
archive "$here/outer/archive"
git clone -q "file://$origin" "$here/holder"
archive "$here/holder/archive"
for folder in archive outer/archive holder/archive; do
  run "source archive at $folder" "$here/$folder"
  told "source archive at $folder"
  grep -q "no git checkout (a source archive?)" <<<"$out" || fail "$folder: not named an archive"
done
for folder in archive outer/archive holder/archive; do
  run "source archive at $folder, --all" "$here/$folder" --all
  caught "source archive at $folder, --all"
done

((failures == 0)) || exit 1
echo "check-alone: every case passed"
