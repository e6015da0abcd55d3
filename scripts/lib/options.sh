# Sourced by the scripts that build or run tests: how many jobs they run at once, and their
# usage, which is the comment at the top of each script.
#
#   jobs          JOBS from the environment, or this machine's processors; -j N, -jN or
#                 --jobs N on a script's command line sets it (take_jobs)
#   usage         prints the script's opening comment and nothing else
#   check_jobs    stops the script when jobs is not a whole number above 0

jobs=${JOBS:-$(nproc)}

usage() { sed -n '2,/^[^#]/{/^#/{s/^# \{0,1\}//;p}}' "$0"; }

check_jobs() {
  [[ "$jobs" =~ ^[1-9][0-9]*$ ]] ||
    { echo "scripts/$(basename "$0"): the number of jobs must be a whole number above 0, not '$jobs'" >&2; exit 2; }
}

# take_jobs "$@": when the first argument is a jobs option, sets jobs and gives in `taken` how
# many arguments it used (1 or 2); otherwise taken=0.
take_jobs() {
  taken=0
  case "${1:-}" in
    -j|--jobs) jobs=${2:-}; taken=2; [ $# -ge 2 ] || jobs="" ;;
    -j[0-9]*) jobs=${1#-j}; taken=1 ;;
    --jobs=*) jobs=${1#--jobs=}; taken=1 ;;
  esac
  if [ $taken -gt 0 ]; then check_jobs; fi
}
