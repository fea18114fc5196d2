# The panel's identity for the self-update, fixed when the panel is built: its version text, its
# build number (what Central compares offers against) and its release channel. Set here only; the
# panel's build and the fuzz harnesses' build both include this file.
set(BREVANT_CURRENT_VERSION 1.0.0)
set(BREVANT_CURRENT_BUILD 1)
set(BREVANT_RELEASE_CHANNEL stable)

# The compile definitions that carry them into the code (core/build_info.h).
function(brevant_build_constants target scope)
    target_compile_definitions(${target} ${scope}
        BREVANT_VERSION="${BREVANT_CURRENT_VERSION}"
        BREVANT_CURRENT_BUILD=${BREVANT_CURRENT_BUILD}
        BREVANT_RELEASE_CHANNEL="${BREVANT_RELEASE_CHANNEL}")
endfunction()

# The self-update's release keys: an offer is installed only when its signature verifies against
# one of them (base64 Ed25519 public keys, comma-separated; several for a key rotation).
# scripts/build makes a key pair for a build tree that has none and sets its public key here. A
# build with BREVANT_UPDATE_UNSIGNED=ON installs offers checked by their digest alone.
set(BREVANT_UPDATE_KEYS "" CACHE STRING "Release keys of the self-update (base64, comma-separated)")
option(BREVANT_UPDATE_UNSIGNED "Install updates without a release signature (digest only)" OFF)
