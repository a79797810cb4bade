# bash completion for varnel-stamp: its options (as its own --help lists them,
# so that every option it knows completes; after --remove only those that go
# with it), their fixed values, the lines file, and folders. A group of
# letters ending in one that takes a value (-qf) completes as that letter.
_varnel_stamp() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  local IFS=$'\n'
  COMPREPLY=()
  case $prev in
    -f | -[nq]*f | --format) COMPREPLY=($(compgen -W $'srt\nssa' -- "$cur")); return ;;
    # utf-8 is the default here, as on every system but Windows; gbk writes
    # code page 936, the default of varnel-stamp.exe.
    --encoding) COMPREPLY=($(compgen -W $'utf-8\ngbk' -- "$cur")); return ;;
    --display-mode) COMPREPLY=($(compgen -W $'opaque\nshadow' -- "$cur")); return ;;
    --charset)
      COMPREPLY=($(compgen -W "$(printf '%s\n' ANSI DEFAULT SYMBOL SHIFTJIS HANGEUL GB2312 CHINESEBIG5 OEM \
        JOHAB HEBREW ARABIC GREEK TURKISH VIETNAMESE THAI EASTEUROPE RUSSIAN MAC BALTIC)" -- "$cur"))
      return ;;
    --lines-file) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- "$cur")); return ;;
    # Values to type: nothing to offer.
    -l | -[nq]*l | --line | --lead-in | -e | -[nq]*e | --ext | --font | --font-size | --*-colour | --shadow-size | \
      --alignment | --margin-* | --transparency) return ;;
  esac
  if [[ $cur == -* ]]; then
    local word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
      # --remove, also shortened (--rem).
      if [[ $word == --r* && --remove == "$word"* ]]; then
        COMPREPLY=($(compgen -W $'--all-drives\n--dry-run\n--ext\n--quiet' -- "$cur"))
        return
      fi
    done
    COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" --help 2>/dev/null | grep -o -e '--[a-z][a-z0-9-]*' | sort -u)" -- "$cur"))
  else
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
  fi
}
complete -F _varnel_stamp varnel-stamp
