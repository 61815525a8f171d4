# Writes a copy of JUCE's VST3 client (juce_VST3_Wrapper.cpp) with these faults mended:
#  - process() copies every host channel into scratch channels sized for the block size
#    announced in setupProcessing: a longer block from the host wrote past them. Long
#    blocks now go to the processor in pieces (core/vst3/HostBlocks.h).
#  - an active input bus the host passes without buffers (the side-chain, typically)
#    turned the whole output silent; now that bus reads as silence and the rest plays, and
#    the processor is told the side-chain is not connected (the modules key from the input).
#  - the restore trusted the private-data length stored at the end of a chunk: a damaged
#    chunk made it read before the chunk's start and hand the processor a huge size. A
#    chunk whose length does not fit is refused and nothing changes.
#  - neither state call lets an exception reach the host.
# Each replacement must match exactly once; a different JUCE release fails the configure
# step instead of building unpatched.
include(CalderwynPatchSource)

function(calderwyn_patch_vst3_client source destination)
    set(CALDERWYN_PATCH_LABEL "VST3 client patch")
    file(READ "${source}" text)
    # The framework ships this file with Windows line ends.
    string(REPLACE "\r\n" "\n" text "${text}")

    set(original [=[            if      (processSetup.symbolicSampleSize == Vst::kSample32) processAudio<float>  (data);
            else if (processSetup.symbolicSampleSize == Vst::kSample64) processAudio<double> (data);]=])
    set(replacement [=[            // Blocks longer than announced go in pieces; missing input buses read as silence.
            // A side-chain the host leaves out keys the modules from the input, as an
            // unconnected side-chain port does in the LV2 build.
            if (processSetup.symbolicSampleSize == Vst::kSample32)
            {
                ::calderwyn::noteSideChainConnection (*pluginInstance, hostBlocks.isBusGiven<float> (data, 1));
                hostBlocks.process<float> (data, bufferMapper.getInputMap(), [this] (Vst::ProcessData& piece) { processAudio<float> (piece); });
            }
            else if (processSetup.symbolicSampleSize == Vst::kSample64)
            {
                ::calderwyn::noteSideChainConnection (*pluginInstance, hostBlocks.isBusGiven<double> (data, 1));
                hostBlocks.process<double> (data, bufferMapper.getInputMap(), [this] (Vst::ProcessData& piece) { processAudio<double> (piece); });
            }]=])
    _calderwyn_replace_once(text "${original}" "${replacement}" "the process dispatch")

    set(original [=[        bufferMapper.updateFromProcessor (p);
        bufferMapper.prepare (bufferSize);]=])
    set(replacement [=[        bufferMapper.updateFromProcessor (p);
        bufferMapper.prepare (bufferSize);
        hostBlocks.prepare (bufferSize);]=])
    _calderwyn_replace_once(text "${original}" "${replacement}" "the buffer preparation")

    set(original [=[    ClientBufferMapper bufferMapper;]=])
    set(replacement [=[    ClientBufferMapper bufferMapper;
    ::calderwyn::vst3::HostBlocks hostBlocks;]=])
    _calderwyn_replace_once(text "${original}" "${replacement}" "the buffer mapper member")

    set(original [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=])
    set(replacement [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // A damaged chunk may claim more private data than it holds: refused whole.
                if (privateDataSize > size - jucePrivDataIdentifierSize - sizeof (uint64))
                    return;

                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);]=])
    _calderwyn_replace_once(text "${original}" "${replacement}" "the private data length")

    set(original [=[       #endif
        setStateInformation (data, size);
    }]=])
    set(replacement [=[       #endif
        try
        {
            setStateInformation (data, size);
        }
        catch (...)
        {
        }
    }]=])
    _calderwyn_replace_once(text "${original}" "${replacement}" "the state restore")

    set(original [=[        MemoryBlock mem;
        getStateInformation (mem);]=])
    set(replacement [=[        MemoryBlock mem;

        try
        {
            getStateInformation (mem);
        }
        catch (...)
        {
            return kInternalError;
        }]=])
    _calderwyn_replace_once(text "${original}" "${replacement}" "the state store")

    _calderwyn_write_patched("${source}" "${destination}" "${text}"
        "VST3 client, written by CalderwynPatchVST3Client.cmake")
endfunction()
