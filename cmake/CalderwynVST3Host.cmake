# The framework compiled with VST3 hosting, for the programs that load Calderwyn.vst3 as a
# host does (tests/vst3, bench/vst3). The plug-in's own archive carries no host code, and
# these programs never link the plug-in's library: two copies of the framework in one
# program would collide.
if(TARGET calderwyn_juce_vst3_host)
    return()
endif()

add_library(calderwyn_juce_vst3_host STATIC)
target_link_libraries(calderwyn_juce_vst3_host
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::CALDERWYN_SYSTEM_LIBS)
target_compile_definitions(calderwyn_juce_vst3_host
    PUBLIC
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_STANDALONE_APPLICATION=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JucePlugin_Enable_ARA=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)
target_include_directories(calderwyn_juce_vst3_host SYSTEM
    INTERFACE $<TARGET_PROPERTY:calderwyn_juce_vst3_host,INCLUDE_DIRECTORIES>)
target_compile_definitions(calderwyn_juce_vst3_host
    INTERFACE $<TARGET_PROPERTY:calderwyn_juce_vst3_host,COMPILE_DEFINITIONS>)

