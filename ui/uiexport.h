#pragma once

// The windows (ui/) are one shared library, libferncard_ui.so, that the
// program and its sync module share: one toolkit with its message-box hook,
// one translator for Qt's own words. Built with hidden visibility, it offers
// only what is marked FERNCARD_UI_EXPORT.

#define FERNCARD_UI_EXPORT __attribute__((visibility("default")))
