#pragma once
// Bundle archives: deterministic in-memory ZIP files, and the content hash
// that names them.
#include <map>
#include <string>

namespace Parlor::Pack {

// A ZIP of `entries` (name -> bytes) in name order, fixed timestamps and
// attributes. Throws PackError when libzip fails.
std::string BuildArchive(const std::map<std::string, const std::string*>& entries, bool compress);
// 16 lower-case hex digits (64-bit FNV-1a) of `bytes`.
std::string ContentHash(const std::string& bytes);

} // namespace Parlor::Pack
