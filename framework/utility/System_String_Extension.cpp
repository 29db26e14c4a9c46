/*
 * Both methods cut a string at the last occurrence of one character, through a shared helper.
 */
#include "framework/utility/System_String_Extension.h"

namespace VFramework::Utility {
namespace {

// Without the mark the whole string comes back; a mark in first place leaves an empty one.
std::string CutAtLast(std::string_view str, char mark) {
    size_t at = str.rfind(mark);
    return std::string(at == std::string_view::npos ? str : str.substr(0, at));
}

} // namespace

std::string System_String_Extension::RemoveExtension(std::string_view str) { return CutAtLast(str, '.'); }
std::string System_String_Extension::RemoveFileName(std::string_view str) { return CutAtLast(str, '/'); }

} // namespace VFramework::Utility
