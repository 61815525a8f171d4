# Builds Calderwyn.vst3 from the same processor and editor as the LV2 bundle, with a patched
# copy of JUCE's VST3 client (see CalderwynPatchVST3Client.cmake). The bundle follows the
# SDK's Linux layout:
#   Calderwyn.vst3/Contents/x86_64-linux/Calderwyn.so
#   Calderwyn.vst3/Contents/Resources/moduleinfo.json   (written from the built factory)
# The class ids follow from the codes in CalderwynPluginIdentity.cmake.

include(CalderwynPluginIdentity)
include(CalderwynPatchVST3Client)

set(CALDERWYN_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Calderwyn.vst3")
set(CALDERWYN_VST3_GENERATED "${CMAKE_BINARY_DIR}/vst3client")
set(_vst3_client_dir "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3")

calderwyn_patch_vst3_client(
    "${_vst3_client_dir}/juce_VST3_Wrapper.cpp"
    "${CALDERWYN_VST3_GENERATED}/juce_VST3_Wrapper_patched.cpp")

add_library(Calderwyn_VST3 MODULE
    "${CMAKE_CURRENT_SOURCE_DIR}/core/vst3/CalderwynVST3Client.cpp"
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp")

# The patched copy includes its neighbours as "../utility/...": they are found from the
# client's own folder.
target_include_directories(Calderwyn_VST3 PRIVATE "${CALDERWYN_VST3_GENERATED}" "${_vst3_client_dir}")

target_compile_definitions(Calderwyn_VST3 PRIVATE
    JucePlugin_Build_LV2=0
    JucePlugin_Build_VST=0
    JucePlugin_Build_VST3=1
    JucePlugin_Build_AU=0
    JucePlugin_Build_AUv3=0
    JucePlugin_Build_AAX=0
    JucePlugin_Build_Standalone=0
    JucePlugin_Build_Unity=0
    # No VST2 headers: the state chunk is the processor's own bytes, as in the LV2 build.
    JUCE_VST3_CAN_REPLACE_VST2=0
    ${CALDERWYN_PLUGIN_DEFINITIONS})

target_link_libraries(Calderwyn_VST3 PRIVATE calderwyn_core calderwyn_juce juce::juce_vst3_headers)
if(NOT CALDERWYN_FUZZ)
    target_link_options(Calderwyn_VST3 PRIVATE "-Wl,--no-undefined")
endif()
set_target_properties(Calderwyn_VST3 PROPERTIES
    PREFIX ""
    OUTPUT_NAME "Calderwyn"
    LIBRARY_OUTPUT_DIRECTORY "${CALDERWYN_VST3_BUNDLE}/Contents/x86_64-linux"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# The module-info writer: loads the built binary as a host would and lists its factory.
add_executable(calderwyn-vst3-moduleinfo "${CMAKE_CURRENT_SOURCE_DIR}/tools/vst3/ModuleInfo.cpp")
# The SDK's interface headers are not our code: included as system headers.
target_include_directories(calderwyn-vst3-moduleinfo SYSTEM PRIVATE
    "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
target_link_libraries(calderwyn-vst3-moduleinfo PRIVATE calderwyn_warnings ${CMAKE_DL_LIBS})
set_target_properties(calderwyn-vst3-moduleinfo PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tools")

set(CALDERWYN_VST3_HELPER_ENV "")
if(CALDERWYN_FUZZ)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
        OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(CALDERWYN_VST3_HELPER_ENV ${CMAKE_COMMAND} -E env "LD_PRELOAD=${asan_runtime}" ASAN_OPTIONS=detect_leaks=0)
endif()
add_custom_command(TARGET Calderwyn_VST3 POST_BUILD
    COMMAND ${CALDERWYN_VST3_HELPER_ENV} "$<TARGET_FILE:calderwyn-vst3-moduleinfo>" "${CALDERWYN_VST3_BUNDLE}"
    VERBATIM)
add_dependencies(Calderwyn_VST3 calderwyn-vst3-moduleinfo)
