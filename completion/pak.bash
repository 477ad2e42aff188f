# Bash completion of pak: commands, options, option values, archives, folders and entry names.
#
# The commands and each command's options are read from the pak being completed ('pak help',
# 'pak help COMMAND'), so a new command or option is completed as soon as pak's help lists it.
# What an option's value is comes from the word the help gives it (FILE, CP, WHEN, ...), and
# what an operand is from _pak_operand below: extend those two when a command or a kind of
# value is added. Words of the command line are dequoted here by hand, never evaluated.

# The values offered for an option's argument, by the word pak's help names the argument.
_pak_values()
{
    case $1 in
        CP) echo "raw cp1251 cp866 koi8-r koi8-u cp1250 cp1252 iso-8859-5" ;;
        WHEN) echo "auto always never" ;;
        LEVEL) echo "1 2 3 4 5 6 7 8 9 10 11 12" ;;
    esac
}

# What operand number $2 (from 1) of command $1 is: archive, new-archive, folder, entry,
# archive-or-entry, archive-or-folder, command, or file for a command not known here.
_pak_operand()
{
    case $1:$2 in
        pack:1) echo folder ;;
        pack:2) echo new-archive ;;
        unpack:1 | list:1 | cat:1 | diff:1 | verify:* | add:1 | delete:1) echo archive ;;
        delete:*) echo entry ;;
        unpack:2) echo folder ;;
        unpack:* | cat:*) echo entry ;;
        list:*) echo archive-or-entry ;;
        diff:2) echo archive-or-folder ;;
        diff:*) ;;
        help:1) echo command ;;
        help:*) ;;
        *) echo file ;;
    esac
}

# A word as the shell will pass it: quotes and backslashes taken away, a leading ~/ expanded.
_pak_dequote()
{
    local word=$1 out="" quote="" c i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ -n $quote ]]; then
            if [[ $c == "$quote" ]]; then
                quote=""
            elif [[ $c == '\' && $quote == '"' ]] && ((i + 1 < ${#word})); then
                i=$((i + 1))
                out+=${word:i:1}
            else
                out+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        elif [[ $c == '\' ]]; then
            i=$((i + 1))
            out+=${word:i:1}
        else
            out+=$c
        fi
    done
    if [[ $out == '~/'* ]]; then
        out=$HOME/${out#'~/'}
    fi
    printf '%s' "$out"
}

# The commands that 'pak help' lists, one a line.
_pak_commands()
{
    "$1" help 2>/dev/null | tr -d '\r' |
        awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1; next } on { exit }'
}

# The options that 'pak help COMMAND' (the overview when COMMAND is empty) lists, one a line:
# the option, then the word naming its argument when it takes one ("--threads N").
_pak_options()
{
    "$1" help $2 2>/dev/null | tr -d '\r' | awk '
        /^  +-/ {
            if ($1 ~ /^-[^-],$/) { short = substr($1, 1, 2); long = $2; arg = $3 }
            else { short = ""; long = $1; arg = $2 }
            if (long !~ /^--[a-z]/) next
            if (arg !~ /^[A-Z]+$/) arg = ""
            if (short != "") print short, arg
            print long, arg
        }'
}

# Offers the entry names of archive $2 that start with $3, up to the next folder, with '/'
# for the archive's '\' (patterns take either); names are quoted for the shell.
_pak_entries()
{
    local archive cur names name rest reply
    archive=$(_pak_dequote "$2")
    cur=$(_pak_dequote "$3")
    [[ -f $archive ]] || return
    mapfile -t names < <("$1" list --names -- "$archive" 2>/dev/null | tr -d '\r' | tr '\\' /)
    local -A seen=()
    for name in "${names[@]}"; do
        [[ $name == "$cur"* ]] || continue
        rest=${name:${#cur}}
        if [[ $rest == */* ]]; then
            name=$cur${rest%%/*}/
        fi
        [[ -n ${seen[$name]-} ]] && continue
        seen[$name]=1
        printf -v reply '%q' "$name"
        COMPREPLY+=("$reply")
        [[ $name == */ ]] && compopt -o nospace 2>/dev/null
    done
}

_pak()
{
    local cur prev words cword split
    _init_completion -s || return

    local pak commands command="" at=0 i
    pak=$(_pak_dequote "$1")
    commands=$(_pak_commands "$pak")
    for ((i = 1; i < cword; i++)); do
        if [[ $'\n'$commands$'\n' == *$'\n'"${words[i]}"$'\n'* ]]; then
            command=${words[i]}
            at=$i
            break
        fi
    done

    local options arg
    options=$(_pak_options "$pak" "$command")

    # The argument of the option before the cursor (also --option=value).
    if [[ $prev == -* ]]; then
        arg=$(awk -v o="$prev" '$1 == o { print $2; exit }' <<<"$options")
        if [[ -n $arg ]]; then
            case $arg in
                FILE) _filedir ;;
                VAR) COMPREPLY=($(compgen -e -- "$cur")) ;;
                *) COMPREPLY=($(compgen -W "$(_pak_values "$arg")" -- "$cur")) ;;
            esac
            return
        fi
    fi
    $split && return

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$(awk '{ print $1 }' <<<"$options")" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    # Which operand the cursor is at: options and their arguments are not counted.
    local n=0 archive="" operands_only=0 word
    for ((i = at + 1; i < cword; i++)); do
        word=${words[i]}
        if ((!operands_only)) && [[ $word == -- ]]; then
            operands_only=1
        elif ((!operands_only)) && [[ $word == -?* ]]; then
            if [[ $word != *=* && ( $word == --* || ${#word} -eq 2 ) ]] &&
                [[ -n $(awk -v o="$word" '$1 == o { print $2; exit }' <<<"$options") ]]; then
                i=$((i + 1))
            fi
        else
            n=$((n + 1))
            ((n == 1)) && archive=$word
        fi
    done
    if ((!operands_only)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(awk '{ print $1 }' <<<"$options")" -- "$cur"))
        return
    fi

    case $(_pak_operand "$command" $((n + 1))) in
        folder) _filedir -d ;;
        archive | new-archive | archive-or-folder) _filedir pak ;;
        entry) _pak_entries "$pak" "$archive" "$cur" ;;
        archive-or-entry)
            _filedir pak
            _pak_entries "$pak" "$archive" "$cur"
            ;;
        command) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        file) _filedir ;;
    esac
}
complete -F _pak pak
