# The self-update's release-key list is checked when the build is configured: a panel built with
# a key it cannot read, or with no key at all, could never install a signed update.
#
# brevant_check_update_keys(KEYS UNSIGNED): KEYS is the comma-separated list (white space around
# an entry is ignored); each entry must be the base64 form of a 32-byte Ed25519 public key (43
# characters, the last of them one whose low bits are unused, then one "="). An empty list is
# refused unless UNSIGNED is true (a build that installs updates by their digest alone).
function(brevant_check_update_keys keys unsigned)
    string(STRIP "${keys}" stripped)
    if(stripped STREQUAL "")
        if(NOT unsigned)
            message(FATAL_ERROR
                "BREVANT_UPDATE_KEYS is empty: this panel could never install an update. Give "
                "its release keys (base64 Ed25519 public keys, comma-separated; scripts/build "
                "makes one per build tree) or build with -DBREVANT_UPDATE_UNSIGNED=ON.")
        endif()
        return()
    endif()
    string(REPLACE "," ";" entries "${keys}")
    set(position 0)
    foreach(entry IN LISTS entries)
        math(EXPR position "${position} + 1")
        string(STRIP "${entry}" entry)
        string(LENGTH "${entry}" length)
        if(NOT length EQUAL 44 OR NOT entry MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
            message(FATAL_ERROR "BREVANT_UPDATE_KEYS entry ${position} (\"${entry}\") is not a "
                                "base64 Ed25519 public key (32 bytes, 44 characters).")
        endif()
    endforeach()
endfunction()
