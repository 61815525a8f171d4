# Writes a copy of JUCE's LV2 client translation unit with two faults mended:
#  - the input-port copy is guarded against unconnected (null) ports, and the processor
#    learns whether the side-chain is connected;
#  - the state restore checks the host's text (its length prefix above all) before
#    decoding it, and neither state call lets an exception reach the host.
# Each replacement must match exactly once; a different JUCE release fails the
# configure step instead of building unpatched.
include(CalderwynPatchSource)

function(calderwyn_patch_lv2_client source destination)
    set(CALDERWYN_PATCH_LABEL "LV2 client patch")
    file(READ "${source}" text)

    set(original [=[        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
            audio.copyFrom (i, 0, ports.getBufferForAudioInput (i), audio.getNumSamples());]=])

    set(replacement [=[        // Optional ports (the side-chain) may be left unconnected by the host; the processor
        // is told whether any side-chain port is connected.
        bool sideChainConnected = false;
        const auto mainInputs = processor->getMainBusNumInputChannels();
        for (auto i = 0, end = processor->getTotalNumInputChannels(); i < end; ++i)
        {
            if (const auto* source = ports.getBufferForAudioInput (i))
            {
                audio.copyFrom (i, 0, source, audio.getNumSamples());
                sideChainConnected = sideChainConnected || i >= mainInputs;
            }
            else
            {
                audio.clear (i, 0, audio.getNumSamples());
            }
        }
        ::calderwyn::noteSideChainConnection (*processor, sideChainConnected);]=])

    _calderwyn_replace_once(text "${original}" "${replacement}" "the input copy loop in ${source}")

    set(original [=[        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
        processor->setStateInformation (block.getData(), (int) block.getSize());

        return LV2_STATE_SUCCESS;]=])

    set(replacement [=[        // The length prefix is checked against the text before anything is allocated.
        size_t length = 0;
        if (! ::calderwyn::isWellFormedStateText (static_cast<const char*> (data), size, length))
            return LV2_STATE_ERR_UNKNOWN;

        try
        {
            MemoryBlock block;
            block.fromBase64Encoding (String (CharPointer_ASCII (static_cast<const char*> (data)), length));
            processor->setStateInformation (block.getData(), (int) block.getSize());
        }
        catch (...)
        {
            return LV2_STATE_ERR_UNKNOWN;
        }

        return LV2_STATE_SUCCESS;]=])
    _calderwyn_replace_once(text "${original}" "${replacement}" "the state restore")

    set(original [=[        MemoryBlock block;
        processor->getStateInformation (block);
        const auto text = block.toBase64Encoding();
        storeFn (handle,
                 mJucePluginLV2UriState,
                 text.toRawUTF8(),
                 text.getNumBytesAsUTF8() + 1,
                 mLV2_ATOM__String,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);

        return LV2_STATE_SUCCESS;]=])

    set(replacement [=[        try
        {
            MemoryBlock block;
            processor->getStateInformation (block);
            const auto text = block.toBase64Encoding();
            storeFn (handle,
                     mJucePluginLV2UriState,
                     text.toRawUTF8(),
                     text.getNumBytesAsUTF8() + 1,
                     mLV2_ATOM__String,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
        }
        catch (...)
        {
            return LV2_STATE_ERR_UNKNOWN;
        }

        return LV2_STATE_SUCCESS;]=])
    _calderwyn_replace_once(text "${original}" "${replacement}" "the state store")
    _calderwyn_write_patched("${source}" "${destination}" "${text}"
        "LV2 client, written by CalderwynPatchLV2Client.cmake")
endfunction()
