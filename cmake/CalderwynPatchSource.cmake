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
