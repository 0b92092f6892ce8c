#!/usr/bin/env bash
# scripts/check-alone against a project of one file, from where `make test` may run: a full clone,
# clones of depth 1, 2 and 3 (which lack the commit every file was last checked at), a shallow
# clone whose remote is gone, and a copy without git inside another checkout. The push checked is
# two commits, the first breaking the file (it no longer includes what it uses), the second adding
# a line to the README. It fails wherever the history can be had; elsewhere it passes with one line
# that says nothing was checked. Never a silent pass.
# Usage: check_alone_test.sh CHECK_ALONE
source "$(dirname "$0")/checks.sh"
script=$1

export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@tarno.localhost
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@tarno.localhost
commit() { git -C "$origin" add -A && git -C "$origin" commit -q -m "$1"; }

origin=$work/origin
mkdir -p "$origin/scripts"
cp "$script" "$origin/scripts/check-alone"
cat >"$origin/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(alone CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(alone STATIC alone.cpp)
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

git clone -q "file://$origin" "$work/full"
run "full clone" "$work/full"
caught "full clone"
grep -q "1 source files changed since" <<<"$out" || fail "full clone: not counted from the base"

for depth in 1 2 3; do
  git clone -q --depth "$depth" "file://$origin" "$work/depth-$depth"
  run "depth $depth" "$work/depth-$depth"
  caught "depth $depth"
  grep -q "fetching its history" <<<"$out" || fail "depth $depth: no history fetched"
done

git clone -q --depth 2 "file://$origin" "$work/orphan"
git -C "$work/orphan" remote set-url origin "file://$work/gone"
run "depth 2, its remote gone" "$work/orphan"
told "depth 2, its remote gone"

# A source archive, unpacked inside another checkout.
git init -q "$work/outer"
mkdir "$work/outer/archive"
git -C "$origin" archive HEAD | tar -x -C "$work/outer/archive"
run "source archive" "$work/outer/archive"
told "source archive"
run "source archive, --all" "$work/outer/archive" --all
caught "source archive, --all"

((failures == 0)) || exit 1
echo "check-alone: every case passed"
