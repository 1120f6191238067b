// Written by scripts/gen-lazy-binding.py from expatbinding.symbols; change that file and run the script again.
// expat, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "imaging/metadata/expatbinding.h"

#include <expat.h>

#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

#define QM_HIDDEN __attribute__((visibility("hidden")))

namespace {

const char* const Names[] = {
    "XML_GetCurrentByteCount",
    "XML_GetCurrentByteIndex",
    "XML_Parse",
    "XML_ParserCreateNS",
    "XML_ParserFree",
    "XML_SetCharacterDataHandler",
    "XML_SetElementHandler",
    "XML_SetProcessingInstructionHandler",
    "XML_SetReturnNSTriplet",
    "XML_SetStartDoctypeDeclHandler",
    "XML_SetUserData",
    "XML_StopParser",
};

enum TName : unsigned {
    N_XML_GetCurrentByteCount,
    N_XML_GetCurrentByteIndex,
    N_XML_Parse,
    N_XML_ParserCreateNS,
    N_XML_ParserFree,
    N_XML_SetCharacterDataHandler,
    N_XML_SetElementHandler,
    N_XML_SetProcessingInstructionHandler,
    N_XML_SetReturnNSTriplet,
    N_XML_SetStartDoctypeDeclHandler,
    N_XML_SetUserData,
    N_XML_StopParser,
};

plat::TLazyBinding& Binding() {
    static auto* binding = new plat::TLazyBinding("expat", {"libexpat.so.1"}, Names, std::size(Names), nullptr, 0);
    return *binding;  // never freed: the library stays loaded until the process ends
}

}  // namespace

bool velbrin::ExpatBind(std::string* Error) { return Binding().Bind(Error); }

#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {
QM_HIDDEN int(XML_GetCurrentByteCount)(XML_Parser a1) { return QM_FORWARD(XML_GetCurrentByteCount)(a1); }
QM_HIDDEN XML_Index(XML_GetCurrentByteIndex)(XML_Parser a1) { return QM_FORWARD(XML_GetCurrentByteIndex)(a1); }
QM_HIDDEN enum XML_Status(XML_Parse)(XML_Parser a1, const char* a2, int a3, int a4) {
    return QM_FORWARD(XML_Parse)(a1, a2, a3, a4);
}
QM_HIDDEN XML_Parser(XML_ParserCreateNS)(const XML_Char* a1, XML_Char a2) {
    return QM_FORWARD(XML_ParserCreateNS)(a1, a2);
}
QM_HIDDEN void(XML_ParserFree)(XML_Parser a1) { return QM_FORWARD(XML_ParserFree)(a1); }
QM_HIDDEN void(XML_SetCharacterDataHandler)(XML_Parser a1, XML_CharacterDataHandler a2) {
    return QM_FORWARD(XML_SetCharacterDataHandler)(a1, a2);
}
QM_HIDDEN void(XML_SetElementHandler)(XML_Parser a1, XML_StartElementHandler a2, XML_EndElementHandler a3) {
    return QM_FORWARD(XML_SetElementHandler)(a1, a2, a3);
}
QM_HIDDEN void(XML_SetProcessingInstructionHandler)(XML_Parser a1, XML_ProcessingInstructionHandler a2) {
    return QM_FORWARD(XML_SetProcessingInstructionHandler)(a1, a2);
}
QM_HIDDEN void(XML_SetReturnNSTriplet)(XML_Parser a1, int a2) { return QM_FORWARD(XML_SetReturnNSTriplet)(a1, a2); }
QM_HIDDEN void(XML_SetStartDoctypeDeclHandler)(XML_Parser a1, XML_StartDoctypeDeclHandler a2) {
    return QM_FORWARD(XML_SetStartDoctypeDeclHandler)(a1, a2);
}
QM_HIDDEN void(XML_SetUserData)(XML_Parser a1, void* a2) { return QM_FORWARD(XML_SetUserData)(a1, a2); }
QM_HIDDEN enum XML_Status(XML_StopParser)(XML_Parser a1, XML_Bool a2) { return QM_FORWARD(XML_StopParser)(a1, a2); }
}  // extern "C"
// NOLINTEND
