# The panel's identity for the self-update, fixed when the panel is built: its version text, its
# build number (what Central compares offers against) and its release channel. Set here only; the
# panel's build and the fuzz harnesses' build both include this file.
set(BREVANT_CURRENT_VERSION 1.0.0)
set(BREVANT_CURRENT_BUILD 1)
set(BREVANT_RELEASE_CHANNEL stable)
# "The next build" (the last version number and the build number one higher): the Windows update
# round trip installs it over this one.
string(REGEX MATCH "[0-9]+$" last "${BREVANT_CURRENT_VERSION}")
math(EXPR last "${last} + 1")
string(REGEX REPLACE "[0-9]+$" "${last}" BREVANT_NEXT_VERSION "${BREVANT_CURRENT_VERSION}")
math(EXPR BREVANT_NEXT_BUILD "${BREVANT_CURRENT_BUILD} + 1")

# The compile definitions that carry them into the code: only the one source file that defines
# BuildInfo's constants (platform/build_info.cpp) sees them, so that another identity rebuilds
# that file alone. Called in the folder that adds the target compiling `source`;
# `brevant_build_constants(source NEXT)` gives it the next build's identity.
function(brevant_build_constants source)
    if(ARGV1 STREQUAL "NEXT")
        set(version ${BREVANT_NEXT_VERSION})
        set(build ${BREVANT_NEXT_BUILD})
    else()
        set(version ${BREVANT_CURRENT_VERSION})
        set(build ${BREVANT_CURRENT_BUILD})
    endif()
    set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
        BREVANT_VERSION="${version}"
        BREVANT_CURRENT_BUILD=${build}
        BREVANT_RELEASE_CHANNEL="${BREVANT_RELEASE_CHANNEL}")
endfunction()

# The self-update's release keys: an offer is installed only when its signature verifies against
# one of them (base64 Ed25519 public keys, comma-separated; several for a key rotation).
# scripts/build makes a key pair for a build tree that has none and sets its public key here. A
# build with BREVANT_UPDATE_UNSIGNED=ON installs offers checked by their digest alone.
set(BREVANT_UPDATE_KEYS "" CACHE STRING "Release keys of the self-update (base64, comma-separated)")
option(BREVANT_UPDATE_UNSIGNED "Install updates without a release signature (digest only)" OFF)
