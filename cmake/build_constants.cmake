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
