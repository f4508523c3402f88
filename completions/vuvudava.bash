# bash completion for vuvudava: the option names, file names after
# --control= and --sorted=, directories after -C, --directory= and the DIR of
# --drive X=DIR. Installed as share/bash-completion/completions/vuvudava,
# where bash-completion loads it; it uses only bash's own builtins, so it can
# also be sourced from ~/.bashrc where bash-completion is not installed.

# The options, as vuvudava --help lists them; a trailing = takes a value.
_vuvudava_options='-C --directory= --control= --large --stable --memory= --threads=
  --drive --sorted= --wait --wait= --plan --show --show= --text= -v --verbose
  -h --help --version'

# Sets COMPREPLY to the names of kind (-f files, -d directories) that begin
# with value, each prefixed with what stands before value in the argument.
_vuvudava_names() {
  local kind=$1 before=$2 value=$3 name
  local IFS=$'\n'
  COMPREPLY=()
  for name in $(compgen "$kind" -- "$value"); do
    COMPREPLY+=("$before$name")
  done
  compopt -o filenames 2> /dev/null
}

_vuvudava() {
  # The argument being completed and the one before it, as the shell splits
  # them: bash's own words break at '=' and ':' as well.
  local line=${COMP_LINE:0:COMP_POINT}
  local argument=${line##*[[:space:]]}
  local before_argument=${line%"$argument"}
  before_argument=${before_argument%"${before_argument##*[![:space:]]}"}
  local previous=${before_argument##*[[:space:]]}

  COMPREPLY=()
  case $argument in
    --control=* | --sorted=*)
      _vuvudava_names -f "${argument%%=*}=" "${argument#*=}"
      ;;
    --directory=*)
      _vuvudava_names -d "--directory=" "${argument#*=}"
      ;;
    --drive=*=*)
      local mapping=${argument#--drive=}
      _vuvudava_names -d "--drive=${mapping%%=*}=" "${mapping#*=}"
      ;;
    -* | '')
      case $previous in
        -C | --directory | --control | --sorted | --drive) ;;
        *)
          local IFS=$' \t\n'
          COMPREPLY=($(compgen -W "$_vuvudava_options" -- "$argument"))
          # An option that takes its value after '=' is not done yet.
          [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2> /dev/null
          ;;
      esac
      ;;
  esac
  if [[ ${#COMPREPLY[@]} -eq 0 && $argument != --*=* ]]; then
    case $previous in
      --control | --sorted) _vuvudava_names -f "" "$argument" ;;
      -C | --directory) _vuvudava_names -d "" "$argument" ;;
      --drive)
        if [[ $argument == *=* ]]; then
          _vuvudava_names -d "${argument%%=*}=" "${argument#*=}"
        fi
        ;;
    esac
  fi

  # Bash replaces only the part of the argument after the last character of
  # COMP_WORDBREAKS (such as '=' or ':'): take that part off each name.
  local i start=${#argument}
  while ((start > 0)) && [[ $COMP_WORDBREAKS != *"${argument:start-1:1}"* ]]; do
    ((start--))
  done
  if ((start > 0)); then
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]=${COMPREPLY[i]:start}
    done
  fi
}

complete -F _vuvudava vuvudava
