# The plug-in's identity as JUCE's plug-in clients read it. The LV2 and the VST3 build share
# it: the same name, vendor, codes and version in both formats.
#
# The codes are persistence keys. The VST3 class ids a host stores in its sessions are made
# from them (processor 0xABCDEF01 0x9182FAEB 0x5A6E7476 0x436C6477, controller
# 0xABCDEF01 0x1234ABCD 0x5A6E7476 0x436C6477): never change them.
set(CALDERWYN_MANUFACTURER_CODE 0x5a6e7476) # "Zntv"
set(CALDERWYN_PLUGIN_CODE 0x436c6477)       # "Cldw"
set(CALDERWYN_VST3_CATEGORY "Fx")

set(CALDERWYN_PLUGIN_DEFINITIONS
    JucePlugin_IsSynth=0
    JucePlugin_WantsMidiInput=0
    JucePlugin_ProducesMidiOutput=0
    JucePlugin_IsMidiEffect=0
    JucePlugin_EditorRequiresKeyboardFocus=0
    JucePlugin_Name="Calderwyn"
    JucePlugin_Desc="Calderwyn mixing rack"
    JucePlugin_Manufacturer="Zentrivo"
    JucePlugin_ManufacturerWebsite=""
    JucePlugin_ManufacturerEmail=""
    JucePlugin_ManufacturerCode=${CALDERWYN_MANUFACTURER_CODE}
    JucePlugin_PluginCode=${CALDERWYN_PLUGIN_CODE}
    JucePlugin_Version=1.0.1
    JucePlugin_VersionString="1.0.1"
    JucePlugin_VersionCode=0x10001
    JucePlugin_VSTUniqueID=JucePlugin_PluginCode
    JucePlugin_VSTCategory=kPlugCategEffect
    JucePlugin_Vst3Category="${CALDERWYN_VST3_CATEGORY}"
    JucePlugin_AUMainType=0
    JucePlugin_AUSubType=JucePlugin_PluginCode
    JucePlugin_AUExportPrefix=CalderwynAU
    JucePlugin_AUExportPrefixQuoted="CalderwynAU"
    JucePlugin_AUManufacturerCode=JucePlugin_ManufacturerCode
    JucePlugin_CFBundleIdentifier=com.zentrivo.calderwyn
    JucePlugin_AAXIdentifier=com.zentrivo.calderwyn
    JucePlugin_AAXManufacturerCode=JucePlugin_ManufacturerCode
    JucePlugin_AAXProductId=JucePlugin_PluginCode
    JucePlugin_AAXCategory=0
    JucePlugin_AAXDisableBypass=0
    JucePlugin_AAXDisableMultiMono=0
    JucePlugin_VSTNumMidiInputs=0
    JucePlugin_VSTNumMidiOutputs=0
    JucePlugin_Enable_IAA=0
    JUCE_SHARED_CODE=0)
