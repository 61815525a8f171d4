# Replaces one exact passage of a framework source we compile from a patched copy. The
# passage must occur exactly once: a different framework release fails the configure step
# (naming CALDERWYN_PATCH_LABEL and what was looked for) instead of building unpatched.
function(_calderwyn_replace_once text_var original replacement what)
    set(text "${${text_var}}")
    string(FIND "${text}" "${original}" first)
    if(first EQUAL -1)
        message(FATAL_ERROR "${CALDERWYN_PATCH_LABEL}: ${what} was not found")
    endif()
    string(LENGTH "${original}" original_length)
    math(EXPR after "${first} + ${original_length}")
    string(SUBSTRING "${text}" ${after} -1 rest)
    string(FIND "${rest}" "${original}" second)
    if(NOT second EQUAL -1)
        message(FATAL_ERROR "${CALDERWYN_PATCH_LABEL}: ${what} occurs more than once")
    endif()
    string(REPLACE "${original}" "${replacement}" text "${text}")
    set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

# Writes the patched text with a first line naming `writer`, and makes the configure step
# depend on the framework's source. Written through configure_file so that an unchanged
# result keeps its time stamp (and nothing rebuilds).
function(_calderwyn_write_patched source destination text writer)
    file(WRITE "${destination}.tmp" "// Patched copy of JUCE's ${writer}.\n${text}")
    configure_file("${destination}.tmp" "${destination}" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
