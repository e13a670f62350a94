# fcdb.bash: bash completion for fcdb: commands, options, output formats and code pages.
# Commands, options and formats are read from the fcdb being completed (its --help), so the
# completion follows the program it comes with; file and folder names are compgen's, quoted as
# the word being completed is.

# File names (-f) or folder names (-d) for the word being completed, $cur. compgen gets the word
# as the shell will read it, without an opening quote and with backslashes undone, and readline
# quotes what it gives back; in a word that opens with a quote, readline must not quote again,
# or a folder in it comes out as "tree/sp ace"/ instead of "tree/sp ace/.
_fcdb_files() {
    local word=$cur
    case $word in
    \"*) word=${word#\"} ;;
    \'*) word=${word#\'} ;;
    *) word=$(printf '%s' "$word" | sed 's/\\\(.\)/\1/g') ;;
    esac
    compopt -o filenames 2>/dev/null
    [[ $cur == [\"\']* ]] && compopt -o noquote 2>/dev/null
    mapfile -t COMPREPLY < <(compgen "$1" -- "$word")
}

# The words of fcdb's help that start an option line ("  -o,--output OUT ..." gives -o --output).
_fcdb_options() {
    "$1" "${@:2}" --help 2>/dev/null | sed -n 's/^  \(-[-[:alnum:],]*\).*/\1/p' | tr ',' '\n'
}

_fcdb() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} fcdb=${COMP_WORDS[0]}
    # auto (the detector, the default), the code pages DOS wrote its files in, and raw;
    # --encoding takes any name iconv knows.
    local encodings="auto CP437 CP850 CP852 CP855 CP857 CP860 CP861 CP862 CP863 CP864 CP865 CP866 CP869 CP737 CP775 raw"
    COMPREPLY=()
    case $prev in
    -f | --format)
        local formats
        formats=$("$fcdb" export --help 2>/dev/null |
            sed -n 's/.*--format FORMAT *Output format: \([a-z0-9, ]*\).*/\1/p' | sed 's/,/ /g; s/ or / /')
        mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
        return ;;
    --encoding)
        mapfile -t COMPREPLY < <(compgen -W "$encodings" -- "$cur")
        return ;;
    --line-end)
        mapfile -t COMPREPLY < <(compgen -W "crlf lf" -- "$cur")
        return ;;
    --dialect)
        mapfile -t COMPREPLY < <(compgen -W "sqlite postgresql mysql" -- "$cur")
        return ;;
    --layout)
        mapfile -t COMPREPLY < <(compgen -W "wide long" -- "$cur")
        return ;;
    --line-breaks)
        mapfile -t COMPREPLY < <(compgen -W "join keep" -- "$cur")
        return ;;
    --types)
        mapfile -t COMPREPLY < <(compgen -W "text infer" -- "$cur")
        return ;;
    --to)
        _fcdb_files -d
        return ;;
    -o | --output | --filter | --into)
        _fcdb_files -f
        return ;;
    --delimiter | --table | -j | --jobs | --records | --from | --limit | --lock-timeout | --year-pivot)
        return ;;
    esac

    # The command: the first word that is neither an option nor the value of a global option.
    local cmd="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --filter | --encoding) ((i++)) ;;
        -*) ;;
        *)
            cmd=${COMP_WORDS[i]}
            break ;;
        esac
    done
    if [[ -z $cmd ]]; then
        local commands
        commands=$("$fcdb" --help 2>/dev/null | sed -n '/^Subcommands:/,$s/^  \([a-z][-a-z]*\) .*/\1/p')
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$(_fcdb_options "$fcdb")" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        # The command's options, and the global ones, which may follow the command.
        local options
        options=$({ _fcdb_options "$fcdb" "$cmd"; _fcdb_options "$fcdb"; } | sort -u)
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    # Anything else is a file name.
    _fcdb_files -f
}

complete -o bashdefault -o default -F _fcdb fcdb
