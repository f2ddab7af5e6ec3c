/*
 * Defines accept for the get and set templates and instantiates both for each configuration part.
 * The header declares the same instantiations extern, so a pair of part and tag missing here fails
 * to link.
 */
#include "servicelib/commands/PartCmds.h"

namespace Ipc {

template <class PartT, unsigned char Tag>
void GetPartTmpl<PartT, Tag>::accept(CmdProcessorVLSvcI& processor)
{
    processor.visit(*this);
}

template <class PartT, unsigned char Tag>
void SetPartTmpl<PartT, Tag>::accept(CmdProcessorVLSvcI& processor)
{
    processor.visit(*this);
}

// A part's set tag is its get tag plus 7: App has 3 and 10, Departments 9 and 16.
template class GetPartTmpl<Cfg::App, 3>;
template class GetPartTmpl<Cfg::Reg, 4>;
template class GetPartTmpl<Cfg::Inet, 5>;
template class GetPartTmpl<Cfg::Presets, 6>;
template class GetPartTmpl<Cfg::Profiles, 7>;
template class GetPartTmpl<Cfg::PO, 8>;
template class GetPartTmpl<Cfg::Departments, 9>;
template class SetPartTmpl<Cfg::App, 10>;
template class SetPartTmpl<Cfg::Reg, 11>;
template class SetPartTmpl<Cfg::Inet, 12>;
template class SetPartTmpl<Cfg::Presets, 13>;
template class SetPartTmpl<Cfg::Profiles, 14>;
template class SetPartTmpl<Cfg::PO, 15>;
template class SetPartTmpl<Cfg::Departments, 16>;

} // namespace Ipc
