# bash completion for domainctl: its commands, each command's options and
# values, registry roots and types, and file names where a command takes a
# file.

_domainctl() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local commands="url host refresh update-account batch encrypt decrypt sign digest keygen event publish repair fetch check account watch explain reg settings"
  if ((cword == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi

  local command=${words[1]}
  case $command in
    url | host)
      COMPREPLY=($(compgen -W "--local --help" -- "$cur"))
      ;;
    refresh)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--content --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    update-account)
      COMPREPLY=($(compgen -W "--help" -- "$cur"))
      ;;
    batch)
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    encrypt | decrypt | sign | digest)
      local options="-o --help"
      [[ $command != digest ]] && options="--key $options"
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    keygen)
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "--cipher --signing --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    event)
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "signal wait --help" -- "$cur"))
      elif [[ ${words[2]} == wait && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--timeout --help" -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
      fi
      ;;
    publish)
      if [[ $prev == --key ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--key --force --help" -- "$cur"))
      elif ((cword == 2)); then
        COMPREPLY=($(compgen -W "online account-custom account-region" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    repair)
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "online account-custom account-region --help" -- "$cur"))
      fi
      ;;
    fetch)
      if [[ $prev == --cacert ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
      elif [[ $prev == --connect-timeout || $prev == --timeout || $prev == --every || $prev == --backoff-max ]]; then
        COMPREPLY=()
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--cacert --connect-timeout --timeout --every --backoff-max --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -W "online account-custom account-region" -- "$cur"))
      fi
      ;;
    account)
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "sign-in sign-out --help" -- "$cur"))
      elif [[ ${words[2]} == sign-in && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--coa --company --help" -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
      fi
      ;;
    watch)
      COMPREPLY=($(compgen -W "--local --count --for --help" -- "$cur"))
      ;;
    explain)
      COMPREPLY=($(compgen -W "--local --help" -- "$cur"))
      ;;
    check)
      if [[ $prev == --source ]]; then
        COMPREPLY=($(compgen -W "local online account-custom account-region served" -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--source --help" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      ;;
    settings)
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "set unset switch path --help" -- "$cur"))
      elif [[ ${words[2]} == switch ]] && ((cword == 4)); then
        COMPREPLY=($(compgen -W "on off" -- "$cur"))
      elif [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
      fi
      ;;
    reg)
      case $prev in
        --type)
          COMPREPLY=($(compgen -W "REG_SZ REG_EXPAND_SZ REG_DWORD" -- "$cur"))
          return
          ;;
        --view)
          COMPREPLY=($(compgen -W "64 32" -- "$cur"))
          return
          ;;
      esac
      if ((cword == 2)); then
        COMPREPLY=($(compgen -W "set get delete list --help" -- "$cur"))
      elif ((cword == 3)); then
        COMPREPLY=($(compgen -W "HKCU HKLM" -- "$cur"))
      elif [[ $cur == -* ]]; then
        local options="--view --help"
        [[ ${words[2]} == set ]] && options="--type $options"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
      fi
      ;;
  esac
} && complete -o filenames -F _domainctl domainctl
