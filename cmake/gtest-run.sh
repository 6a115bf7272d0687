#!/usr/bin/env bash
# Runs one GoogleTest executable, through the launcher that comes before it
# when there is one (wine-run.sh for win32), and fails the run when the
# process ended while its tests were running, whatever its exit code: the
# assertion reporter and the module end a process with code 0, which would
# otherwise pass.
#
# GoogleTest creates the file named by TEST_PREMATURE_EXIT_FILE when its run
# starts and removes it when the run ends; a file left behind means the
# process ended inside the run. The test support's listener writes the name of
# the running test into it. The name is relative, so wine finds the same file
# in the working directory.
set -u
marker=".gtest-running.$$.$RANDOM"
export TEST_PREMATURE_EXIT_FILE=$marker
rm -f "$marker"
"$@"
rc=$?
if [ -e "$marker" ]; then
  where=$(cat "$marker" 2>/dev/null)
  rm -f "$marker"
  case "$where" in
    "" | 0) where="outside any test" ;;
    *) where="inside test $where" ;;
  esac
  echo "gtest-run: the process ended $where, before its test run was over (exit code $rc)" >&2
  [ "$rc" -eq 0 ] && rc=1
fi
exit "$rc"
