#pragma once

#include "dsp/VarethEQ.h"

namespace ViduZuvodari2::VarethEQData
{

/** The equaliser's measured cascades (see VarethEQData.cpp for where each row comes from). */
const ModellingDSP::ZentrivoDSP::VarethSetData& lowShelf();
const ModellingDSP::ZentrivoDSP::VarethSetData& bell();
const ModellingDSP::ZentrivoDSP::VarethSetData& highShelf();

} // namespace ViduZuvodari2::VarethEQData
