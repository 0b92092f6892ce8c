#pragma once

#include <string>
#include <vector>

namespace tarno::desktop::platform {

// The app's view draws without hardware acceleration, so WebKit's DMA-BUF renderer only costs
// this process an EGL context and its render threads (about 6 MB resident on a software-rendered
// display). Turns it off for this process and its web process, unless the user has chosen
// through WEBKIT_DISABLE_DMABUF_RENDERER themselves. Call before the first web view exists.
void prefer_shared_memory_frames();

// The environment for programs this one starts (a browser among them): this process's, without
// what prefer_shared_memory_frames added, so they render as the user has set up.
std::vector<std::string> child_environment();

// Forgets what prefer_shared_memory_frames added (tests).
void restore_frame_environment();

}  // namespace tarno::desktop::platform
