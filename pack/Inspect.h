#pragma once
// Prints a manifest's header and bundles, and optionally verifies the bundle
// files (sizes and CRC-32) against it.
#include <iosfwd>
#include <string>

namespace Parlor::Pack {

// `file` is a text manifest (.json; bundle files beside it) or a story
// container (.bundle). Returns 0 when read (and, with `verify`, every bundle
// checked out), 1 otherwise; problems go to `err`.
int Inspect(const std::string& file, bool verify, std::ostream& out, std::ostream& err);

} // namespace Parlor::Pack
