#pragma once

/**
    The registry id of every module: the type of its parameter state and the key every stored
    rack and preset names it by. Never change one; display names are for people and live with
    the modules.
*/
namespace ViduZuvodari2::ModuleIds
{
constexpr const char* gEq = "G-EQ";
constexpr const char* chorus = "Chorus";
constexpr const char* zorIzar = "Compressor";
constexpr const char* redComp = "CompressorRed";
constexpr const char* zvVerb = "ZVVerb";
constexpr const char* videdazirI = "VidedazirI";
constexpr const char* delay = "Delay";
constexpr const char* delayTS = "DelayTS";
constexpr const char* densica = "Densica";
constexpr const char* tolvane = "Tolvane";
constexpr const char* veldor = "Veldor";
constexpr const char* ferrowTape = "FerrowTape";
constexpr const char* kessik = "Kessik";
constexpr const char* tesselEq = "TesselEQ";
constexpr const char* optora = "Optora";
constexpr const char* fetline = "Fetline";
constexpr const char* snapline = "Snapline";
constexpr const char* corvel = "Corvel";
constexpr const char* trenna = "Trenna";
constexpr const char* channelQuon = "ChannelQuon";
constexpr const char* skinward = "Skinward";
constexpr const char* varethEq = "VarethEQ";
constexpr const char* norrick = "Norrick";
constexpr const char* deessor = "Deessor";
constexpr const char* hplp = "HPLP";
constexpr const char* gate = "Gate";
} // namespace ViduZuvodari2::ModuleIds
