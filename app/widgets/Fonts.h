#pragma once

// Loads LXGW WenKai and its Mono family (Debian's fonts-lxgw-wenkai) and makes
// them the application font, with colour emoji after them.
namespace Fonts {
void install();
} // namespace Fonts
