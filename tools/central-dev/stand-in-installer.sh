#!/bin/sh
# Stand-in installer offered by the development Central: installs nothing, records how it was
# started and exits. One line per start: the number of arguments, then each argument in brackets.
# The record goes to $BREVANT_STAND_IN_LOG, or to brevant-stand-in-installer.log in the
# temporary folder.
log=${BREVANT_STAND_IN_LOG:-${TMPDIR:-/tmp}/brevant-stand-in-installer.log}
{
    printf '%s' "$#"
    for argument in "$@"; do
        printf ' [%s]' "$argument"
    done
    printf '\n'
} >>"$log"
exit 0
