# Builds Calderwyn.lv2 from our processor and a patched copy of JUCE's LV2 client.
#
# Debian's JUCE 7.0.5 LV2 client has two faults we cannot live with:
#  - the LV2URI given to juce_add_plugin never reaches the binary, so lilv-based
#    hosts cannot match the plug-in to its TTL. We define JucePlugin_LV2URI here.
#  - run() copies every input port without checking for null, so a host that leaves
#    the optional side-chain ports unconnected crashes. CalderwynPatchLV2Client
#    writes a copy of the client with that loop guarded.

set(CALDERWYN_LV2_URI "urn:zentrivo:calderwyn")
set(CALDERWYN_LV2_BUNDLE "${CMAKE_BINARY_DIR}/Calderwyn.lv2")
set(CALDERWYN_LV2_GENERATED "${CMAKE_BINARY_DIR}/lv2client")

include(CalderwynPluginIdentity)
include(CalderwynPatchLV2Client)
calderwyn_patch_lv2_client(
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp"
    "${CALDERWYN_LV2_GENERATED}/juce_LV2_Client_patched.cpp")

file(WRITE "${CALDERWYN_LV2_GENERATED}/JuceLV2Defines.h.in"
    "#pragma once\n#ifndef JucePlugin_LV2URI\n #define JucePlugin_LV2URI \"${CALDERWYN_LV2_URI}\"\n#endif\n")
configure_file("${CALDERWYN_LV2_GENERATED}/JuceLV2Defines.h.in"
               "${CALDERWYN_LV2_GENERATED}/JuceLV2Defines.h" COPYONLY)

add_library(Calderwyn_LV2 MODULE
    "${CMAKE_CURRENT_SOURCE_DIR}/core/lv2/CalderwynLV2Client.cpp"
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp")

set(_lv2_sdk "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/LV2_SDK")
target_include_directories(Calderwyn_LV2 PRIVATE
    "${CALDERWYN_LV2_GENERATED}"
    "${_lv2_sdk}"
    "${_lv2_sdk}/lv2")

# The plug-in's identity, as the LV2 client and the TTL writer read it.
target_compile_definitions(Calderwyn_LV2 PRIVATE
    JucePlugin_LV2URI="${CALDERWYN_LV2_URI}"
    JucePlugin_Build_LV2=1
    JucePlugin_Build_VST=0
    JucePlugin_Build_VST3=0
    JucePlugin_Build_AU=0
    JucePlugin_Build_AUv3=0
    JucePlugin_Build_AAX=0
    JucePlugin_Build_Standalone=0
    JucePlugin_Build_Unity=0
    ${CALDERWYN_PLUGIN_DEFINITIONS})

target_link_libraries(Calderwyn_LV2 PRIVATE calderwyn_core calderwyn_juce)
if(NOT CALDERWYN_FUZZ)
    # With clang's sanitizers the runtime lives in the executable that loads the plug-in (the
    # fuzzers; the TTL helper below gets it preloaded), so the shared object keeps those
    # symbols open.
    target_link_options(Calderwyn_LV2 PRIVATE "-Wl,--no-undefined")
endif()
set_target_properties(Calderwyn_LV2 PROPERTIES
    PREFIX ""
    OUTPUT_NAME "Calderwyn"
    LIBRARY_OUTPUT_DIRECTORY "${CALDERWYN_LV2_BUNDLE}"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# The helper loads the binary and writes manifest.ttl, dsp.ttl and ui.ttl beside it. In the
# fuzzing build the binary expects clang's sanitizer runtime from its host, which the helper
# does not carry: it gets the runtime preloaded.
set(CALDERWYN_LV2_HELPER_ENV "")
if(CALDERWYN_FUZZ)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
        OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(CALDERWYN_LV2_HELPER_ENV ${CMAKE_COMMAND} -E env "LD_PRELOAD=${asan_runtime}" ASAN_OPTIONS=detect_leaks=0)
endif()
add_custom_command(TARGET Calderwyn_LV2 POST_BUILD
    COMMAND ${CALDERWYN_LV2_HELPER_ENV} "$<TARGET_FILE:juce::juce_lv2_helper>" "$<TARGET_FILE:Calderwyn_LV2>"
    WORKING_DIRECTORY "${CALDERWYN_LV2_BUNDLE}"
    VERBATIM)
