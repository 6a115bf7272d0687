# fuzz/targets.sh: what run-all.sh and campaign.sh know about the targets
# (sourced, not run).
#
# fuzz_names            every target, from the fuzz/*_fuzz.cpp files
# fuzz_options NAME     the libFuzzer options NAME always runs with: the
#                       input length past which the harness reads nothing
#                       more (its step cap), and its dictionary if it has one

fuzz_names() {
  local src stem
  for src in "$FUZZ_ROOT"/fuzz/*_fuzz.cpp; do
    stem=$(basename "$src" .cpp)
    echo "${stem%_fuzz}"
  done
}

fuzz_options() {
  local len
  case $1 in
    ptrlist | sortedlist | multimap) len=768 ;;
    cfgitem | component) len=512 ;;
    printf) len=256 ;;
    boundary) len=1024 ;;
    *) len=4096 ;;
  esac
  local opts="-max_len=$len"
  if [ -f "$FUZZ_ROOT/fuzz/dict/$1.dict" ]; then
    opts+=" -dict=$FUZZ_ROOT/fuzz/dict/$1.dict"
  fi
  echo "$opts"
}
