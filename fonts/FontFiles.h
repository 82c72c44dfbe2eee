#pragma once

// The two font families the application carries, as installed by Debian's
// fonts-lxgw-wenkai (and fonts-noto-color-emoji for colour emoji).
namespace FontFiles {
inline constexpr const char *all[] = {
    "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf",
    "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Bold.ttf",
    "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Light.ttf",
    "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKaiMono-Regular.ttf",
    "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKaiMono-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};
} // namespace FontFiles
