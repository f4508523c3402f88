# Completes command lines with the installed bash completion, as bash does
# on TAB, and checks the names it offers: options, files after --control=
# and --sorted=, directories after -C and --directory=.
#
#   bash check_completion.bash COMPLETION_FILE EMPTY_DIRECTORY

set -u
completion=$1
cd "$2" || exit 1
touch JOB.DAT JOB.IDX
mkdir JOBS
source "$completion" || exit 1
# What an interactive bash breaks words at, so that the reply is the part
# after '=' as readline takes it.
COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'

failed=0
# expect LINE WANTED...: the names offered for LINE, in any order.
expect() {
  local line=$1
  shift
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _vuvudava 2> /dev/null
  local got wanted
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
  wanted=$(printf '%s\n' "$@" | LC_ALL=C sort)
  if [[ $got != "$wanted" ]]; then
    printf "'%s' completes to\n%s\ninstead of\n%s\n" "$line" "$got" "$wanted"
    failed=1
  fi
}

expect "vuvudava --lar" --large
expect "vuvudava --con" --control=
expect "vuvudava --v" --verbose --version
expect "vuvudava --control=JO" JOB.DAT JOB.IDX JOBS
expect "vuvudava --sorted=JOB.I" JOB.IDX
expect "vuvudava -C J" JOBS
expect "vuvudava -C " JOBS
expect "vuvudava --directory=J" JOBS
expect "vuvudava --large --control=JOB.D" JOB.DAT
complete -p vuvudava > /dev/null || failed=1
exit $failed
