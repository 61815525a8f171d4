# Writes a copy of JUCE's LV2 client translation unit with the input-port copy
# guarded against unconnected (null) ports. The replacement must match exactly once;
# a different JUCE release fails the configure step instead of building unpatched.
function(calderwyn_patch_lv2_client source destination)
    file(READ "${source}" text)

    set(original [=[        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
            audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());]=])

    set(replacement [=[        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
        {
            // Optional ports (the side-chain) may be left unconnected by the host.
            if (const auto* source = ports.getBufferForAudioInput (i))
                audio.copyFrom (i, 0, source, audio.getNumSamples());
            else
                audio.clear (i, 0, audio.getNumSamples());
        }]=])

    string(FIND "${text}" "${original}" position)
    if(position EQUAL -1)
        message(FATAL_ERROR "LV2 client patch: the input copy loop was not found in ${source}")
    endif()
    string(REPLACE "${original}" "${replacement}" patched "${text}")
    string(FIND "${patched}" "${original}" again)
    if(NOT again EQUAL -1)
        message(FATAL_ERROR "LV2 client patch: the input copy loop occurs more than once")
    endif()

    set(marker "// Patched copy of JUCE's LV2 client, written by CalderwynPatchLV2Client.cmake.\n")
    # Written through configure_file so that an unchanged result keeps its time stamp.
    file(WRITE "${destination}.tmp" "${marker}${patched}")
    configure_file("${destination}.tmp" "${destination}" COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
