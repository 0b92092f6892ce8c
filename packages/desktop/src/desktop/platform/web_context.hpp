#pragma once

// Internal to the window layer: the one WebKit context of the process.

typedef struct _WebKitWebContext WebKitWebContext;

namespace tarno::desktop::platform {

// Created on first use (on the UI thread): ephemeral website data, and the
// app scheme registered as secure and served from the embedded assets.
WebKitWebContext* app_web_context();

}  // namespace tarno::desktop::platform
